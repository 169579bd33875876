// The parts of the three programs' manual pages that their command trees do
// not hold: the files they use, the environment they read, the exit status.
// The build prints each page with the program's hidden `__man` command.
#ifndef TIDEWELL_APP_MANUAL_H_
#define TIDEWELL_APP_MANUAL_H_

#include "cli/cli.h"
#include "cli/man.h"

namespace app {

enum class Program { kGazette, kScout, kRepowatch };

// The FILES, ENVIRONMENT, EXIT STATUS and SEE ALSO of `program`'s page.
cli::ManPageInfo ManualInfo(Program program);

// The hidden `__man` command for `program`'s root.
cli::Command ManualCommand(Program program);

}  // namespace app

#endif  // TIDEWELL_APP_MANUAL_H_
