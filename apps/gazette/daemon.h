// The sync daemon's files and process handling, shared by `up`, `down` and
// `status`.
#ifndef TIDEWELL_APPS_GAZETTE_DAEMON_H_
#define TIDEWELL_APPS_GAZETTE_DAEMON_H_

#include <string>

#include "app/context.h"
#include "base/error.h"
#include "config/config.h"

namespace gazette {

// `up -d`: starts the daemon in the background and records its id; refuses
// while a daemon holds the lock. When the PID file cannot be written, the
// child is terminated and the start fails.
base::Status startDetached(const app::Context& app);
// `up`: the daemon loop in this process, holding the daemon lock; it returns
// only when another daemon holds the lock or on a failure at start, and
// otherwise runs until the process is stopped.
base::Status runForeground(const app::Context& app);
// `down`: terminates the recorded daemon.
base::Status stopDaemon(const app::Context& app);

}  // namespace gazette

#endif  // TIDEWELL_APPS_GAZETTE_DAEMON_H_
