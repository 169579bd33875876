#!/usr/bin/env python3
"""How many of a real instance's radar patterns `scout match` fills.

For every source pattern of a /api/radar/rules answer, build a page address
that the pattern describes (each name given a made-up value), fill the
rule's target with those values here, and check that `scout match` on that
page lists the filled address. Patterns whose target needs a value the page
address does not give (a name the pattern lacks) are counted apart: no
matcher can fill them.

The rules are served from 127.0.0.1 as the configured instance; the pages
go to a closed port on 127.0.0.1 as their proxy, so nothing leaves the
machine and the page part fails at once (the radar part is what counts).

  bench/radar_coverage.py [--rules FILE.json[.gz]] [--scout build/bin/scout]
                          [--misses FILE] [--limit N]

Prints the share found among the fillable patterns; --misses lists the rest.
"""

import argparse
import gzip
import http.server
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_RULES = os.path.join(HERE, "..", "..", "..", "shared", "data",
                             "rsshub-radar-rules.json.gz")
NAME = re.compile(r"\w+")


def read_rules(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


def expression_end(text, at):
    """The index after the {...} (or %7B...%7D) that starts at `at`, or -1."""
    if text.startswith("{", at):
        opener, closer = "{", "}"
    elif text[at:at + 3].upper() == "%7B":
        opener, closer = text[at:at + 3], text[at:at + 1] + "7" + (
            "D" if text[at + 2] == "B" else "d")
    else:
        return -1
    depth, i = 0, at
    while i < len(text):
        if text.startswith(opener, i):
            depth += 1
            i += len(opener)
        elif text.startswith(closer, i):
            depth -= 1
            i += len(closer)
            if depth == 0:
                return i
        else:
            i += 1
    return -1


def tokens(text):
    """("lit", text) | ("name", name, expression, modifier) | ("star", name)."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        m = NAME.match(text, i + 1) if c in ":*" else None
        if c == ":" and m:
            end, expression = m.end(), ""
            close = expression_end(text, end)
            if close >= 0:
                expression, end = text[end:close], close
            modifier = ""
            if end < len(text) and text[end] in "?*+":
                modifier, end = text[end], end + 1
            out.append(("name", m.group(0), expression, modifier))
            i = end
        elif c == "*":
            name = m.group(0) if m else ""
            out.append(("star", name))
            i = m.end() if m else i + 1
        else:
            out.append(("lit", c))
            i += 1
    return out


def many(expression, modifier):
    return modifier in ("*", "+") or expression in (".+", ".*")


def page_for(source):
    """The page path a source describes, and the values it gives."""
    values, parts = {}, []
    for k, token in enumerate(tokens(source)):
        if token[0] == "lit":
            parts.append(token[1])
            continue
        if token[0] == "star":
            value = f"m{k}/n{k}"
            values.setdefault(token[1] or "*", value)
        else:
            _, name, expression, modifier = token
            value = f"m{k}/n{k}" if many(expression, modifier) else f"v{k}"
            values.setdefault(name, value)
        parts.append(value)
    return "".join(parts), values


def fill(target, values):
    """The target filled with `values`; None when it needs another."""
    out = ""
    for token in tokens(target):
        if token[0] == "lit":
            out += token[1]
        elif token[0] == "star":
            value = values.get(token[1] or "*")
            if value is None:
                return None
            out += value
        else:
            _, name, expression, modifier = token
            optional = modifier in ("?", "*") or expression == ".*"
            value = values.get(name)
            if value is None:
                if not optional:
                    return None
                if out.endswith("/"):
                    out = out[:-1]
                continue
            out += value
    return out


def normal(text):
    """Percent-encoding in one form: non-ASCII encoded, unreserved decoded."""
    unreserved = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                     b"0123456789-._~")
    data, out, i = text.encode(), bytearray(), 0
    while i < len(data):
        b = data[i]
        hexdigits = data[i + 1:i + 3]
        if b == 0x25 and len(hexdigits) == 2 and all(
                chr(h) in "0123456789abcdefABCDEF" for h in hexdigits):
            v = int(hexdigits, 16)
            out += bytes([v]) if v in unreserved else b"%%%02X" % v
            i += 3
            continue
        out += b"%%%02X" % b if b >= 0x80 or b <= 0x20 or b == 0x7F else \
            bytes([b])
        i += 1
    return out.decode()


def cases(rules):
    for domain, site in rules.items():
        if not isinstance(site, dict):
            continue
        for sub, list_ in site.items():
            if sub == "_name" or not isinstance(list_, list):
                continue
            host = domain if sub == "." else f"{sub}.{domain}"
            for rule in list_:
                sources = rule.get("source") or []
                if isinstance(sources, str):
                    sources = [sources]
                target = rule.get("target")
                for source in sources:
                    if isinstance(source, str) and isinstance(target, str):
                        yield host, source, target


class Handler(http.server.BaseHTTPRequestHandler):
    rules = b""

    def do_GET(self):
        body = self.rules
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rules", default=DEFAULT_RULES)
    parser.add_argument("--scout", default=os.path.join(HERE, "..", "build",
                                                        "bin", "scout"))
    parser.add_argument("--misses", default="")
    parser.add_argument("--limit", type=int, default=0)
    args = parser.parse_args()

    raw = read_rules(args.rules)
    rules = json.loads(raw)
    Handler.rules = raw
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_port}"

    home = tempfile.mkdtemp()
    os.makedirs(os.path.join(home, ".config", "tidewell"))
    with open(os.path.join(home, ".config", "tidewell", "config.yaml"),
              "w") as f:
        f.write(f"rsshub:\n    base_url: {base}\n")
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        proxy = f"http://127.0.0.1:{closed.getsockname()[1]}"
    env = dict(os.environ, HOME=home, http_proxy=proxy, HTTP_PROXY=proxy,
               no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    for key in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(key, None)

    total = unfillable = found = 0
    misses = []
    for host, source, target in cases(rules):
        if args.limit and total >= args.limit:
            break
        total += 1
        path, values = page_for(source)
        filled = fill(target, values)
        if filled is None:
            unfillable += 1
            continue
        want = base + normal(filled)
        page = f"http://{host}{path}"
        run = subprocess.run([args.scout, "match", page], env=env,
                             capture_output=True, text=True, check=False)
        try:
            got = [m["url"] for m in json.loads(run.stdout or "null") or []]
        except ValueError:
            got = []
        if want in got:
            found += 1
        else:
            misses.append(f"{page}\t{source}\t{target}\t{want}\t"
                          f"{run.stderr.strip()[:200]}")
    server.shutdown()

    fillable = total - unfillable
    share = 100.0 * found / fillable if fillable else 0.0
    print(f"patterns: {total}; target fillable from the page address: "
          f"{fillable}; found: {found} ({share:.2f} %)")
    if args.misses:
        with open(args.misses, "w") as f:
            f.write("\n".join(misses) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
