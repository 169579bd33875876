#!/usr/bin/env bash
# `gazette extract` on a corpus of article pages with their true text:
# quality as the F1, precision and recall of word 4-gram shingles of the
# extracted text against the truth (precision and recall are averaged over
# pages, each page weighing the same, as the public article-extraction
# benchmarks do), and speed as the median whole-process time of
# `gazette extract <file> --format text` against the per-page time of
# python3-readability (readability-lxml) in the same run, taken two ways:
# per page as a whole process (python3 reading the file and printing the
# summary, what a user of it pays per page) and per page inside one warm
# Python process (its parse and summary alone). Target: F1 >= 0.96, time
# ratio <= 0.25. Then extract_bench: the extraction alone in memory per
# page, against libxml2's parse of the same bytes (target: <= 5 ms for a
# page of about 100 KB).
#
# The corpus folder holds one folder per page, each with page.html (the
# page as served), truth.txt (the article's text) and optionally url (the
# page's address). Subfolder names before the first "-" group the pages
# into sources, reported apart.
#
# usage: bench/extract.sh <corpus-folder>
# env: BUILD (default build), PYTHON (default /usr/bin/python3, which has
# Debian's python3-readability), LIMIT (pages, default all), RUNS (runs of
# each page in extract_bench, default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=${BUILD:-$(cd "$here/.." && pwd)/build}
PYTHON=${PYTHON:-/usr/bin/python3}
LIMIT=${LIMIT:-0}
corpus=${1:?usage: bench/extract.sh <corpus-folder>}
gazette="$BUILD/bin/gazette"
[[ -x "$gazette" ]] || { echo "missing $gazette (build first)" >&2; exit 1; }
[[ -d "$corpus" ]] || { echo "no corpus folder $corpus" >&2; exit 1; }
"$PYTHON" -c 'from readability import Document' 2>/dev/null || {
  echo "missing python3-readability for $PYTHON" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

"$PYTHON" - "$gazette" "$corpus" "$LIMIT" "$PYTHON" <<'PY'
import html.parser, os, re, resource, statistics, subprocess, sys, time
from collections import Counter

gazette, corpus, limit, python = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
READABILITY = ('import sys\nfrom readability import Document\n'
               'print(Document(open(sys.argv[1], "rb").read()).summary())')

def timed(args):
    """Wall and CPU milliseconds of one whole process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = ((after.ru_utime - before.ru_utime) +
           (after.ru_stime - before.ru_stime)) * 1000
    return wall, cpu
from readability import Document

BLOCK = set('p div br li ul ol h1 h2 h3 h4 h5 h6 pre blockquote table tr td '
            'th section article figure figcaption header footer dd dt dl '
            'hr'.split())

class TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0
    def handle_starttag(self, tag, attrs):
        if tag in ('script', 'style'):
            self.skip += 1
        if tag in BLOCK:
            self.parts.append('\n')
    def handle_endtag(self, tag):
        if tag in ('script', 'style') and self.skip:
            self.skip -= 1
        if tag in BLOCK:
            self.parts.append('\n')
    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)

def text_of(markup):
    parser = TextOf()
    parser.feed(markup)
    parser.close()
    return ''.join(parser.parts)

TOKEN = re.compile(r'\w+', re.UNICODE)
def shingles(text):
    tokens = TOKEN.findall(text or '')
    return Counter(tuple(tokens[i:i + 4])
                   for i in range(max(1, len(tokens) - 3)) if tokens[i:i + 4])

def match(truth, pred):
    t, p = shingles(truth), shingles(pred)
    tp = sum(min(t[k], p[k]) for k in t.keys() & p.keys())
    fp = sum(p.values()) - tp
    fn = sum(t.values()) - tp
    s = tp + fp + fn
    return (tp / s, fp / s, fn / s) if s else (0, 0, 0)

def scores(rows):
    def prec(tp, fp, fn):
        return 1.0 if fp == fn == 0 else (0.0 if tp == fp == 0 else tp / (tp + fp))
    def rec(tp, fp, fn):
        return 1.0 if fp == fn == 0 else (0.0 if tp == fn == 0 else tp / (tp + fn))
    p = [prec(*r) for r in rows if r[0] + r[1] > 0]
    r = [rec(*r) for r in rows if r[0] + r[2] > 0]
    p = statistics.mean(p) if p else 0.0
    r = statistics.mean(r) if r else 0.0
    return (2 * p * r / (p + r) if p + r else 0.0), p, r

pages = sorted(d for d in os.listdir(corpus)
               if os.path.isfile(os.path.join(corpus, d, 'page.html')))
if limit:
    pages = pages[:limit]
ours, theirs = {}, {}
our_ms, our_cpu, their_ms, their_cpu, their_process_ms = [], [], [], [], []
failed = []
for name in pages:
    folder = os.path.join(corpus, name)
    page = os.path.join(folder, 'page.html')
    truth = open(os.path.join(folder, 'truth.txt'), encoding='utf-8').read()
    url_file = os.path.join(folder, 'url')
    url = open(url_file).read().strip() if os.path.exists(url_file) else ''
    base = ['--base', url] if url else []
    # Quality from the HTML the command prints (the text form adds link
    # addresses, which no truth holds).
    run = subprocess.run([gazette, 'extract', page, '--format', 'html'] + base,
                         capture_output=True)
    pred = text_of(run.stdout.decode('utf-8', 'replace')) if run.returncode == 0 else ''
    if run.returncode != 0:
        failed.append(name)
    ours[name] = match(truth, pred)
    # Whole-process times, one right after the other so that the load of
    # the machine weighs on both alike.
    wall, cpu = timed([gazette, 'extract', page, '--format', 'text'] + base)
    our_ms.append(wall)
    our_cpu.append(cpu)
    wall, cpu = timed([python, '-c', READABILITY, page])
    their_process_ms.append(wall)
    their_cpu.append(cpu)
    raw = open(page, 'rb').read()
    start = time.perf_counter()
    try:
        summary = Document(raw, url=url or None).summary()
    except Exception:
        summary = ''
    their_ms.append((time.perf_counter() - start) * 1000)
    theirs[name] = match(truth, text_of(summary))

def source(name):
    return name.split('-', 1)[0]

print(f'{len(pages)} pages in {corpus}; {len(failed)} without an article: '
      f'{" ".join(failed[:10])}{" ..." if len(failed) > 10 else ""}')
print(f'{"":<24} {"pages":>5} {"F1":>6} {"prec":>6} {"recall":>6}')
groups = sorted({source(n) for n in pages})
for label, results in (('gazette extract', ours),
                       ('python3-readability', theirs)):
    for group in groups + ['all']:
        rows = [results[n] for n in pages if group == 'all' or source(n) == group]
        f1, p, r = scores(rows)
        print(f'{label + " " + group:<24} {len(rows):>5} {f1:6.3f} {p:6.3f} {r:6.3f}')
median = statistics.median
print(f'gazette extract --format text, whole process: {median(our_ms):.1f} ms '
      f'per page (median wall; cpu {median(our_cpu):.1f})')
print(f'python3-readability, whole process:           '
      f'{median(their_process_ms):.1f} ms per page (median wall; cpu '
      f'{median(their_cpu):.1f})')
print(f'python3-readability, in one warm process:     '
      f'{median(their_ms):.1f} ms per page (median wall)')
print(f'ratio to the whole process: {median(our_ms) / median(their_process_ms):.2f} '
      f'wall, {median(our_cpu) / median(their_cpu):.2f} cpu (target <= 0.25)')
print(f'ratio to the warm process:  {median(our_ms) / median(their_ms):.2f} wall')
if os.environ.get('PER_PAGE'):
    for n in pages:
        f1, p, r = scores([ours[n]])
        print(f'{n} {f1:.3f} {p:.3f} {r:.3f}')
PY

# The extraction alone, in memory, against the parse of the same bytes.
bench="$BUILD/bin/extract_bench"
if [[ -x "$bench" ]]; then
  find "$corpus" -name page.html -print0 | sort -z |
    xargs -0 "$bench" "${RUNS:-5}" >"$work/alone.txt"
  # One page, many runs: its median is the steadier figure.
  "$bench" 100 >>"$work/alone.txt"
  awk '
    { n++; e[n] = $2; p[n] = $3
      if ($1 >= 80000 && $1 <= 120000) { m++; ce[m] = $2; cp[m] = $3 } }
    $4 == "(generated)" { printf "extraction alone, generated %d-byte page: %.2f ms (parse alone %.2f ms)\n", $1, $2, $3 }
    function med(a, k,   i, j, t) {
      for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return a[int((k + 1) / 2)] }
    END {
      printf "extraction alone, all %d pages: median %.2f ms (parse alone %.2f ms)\n", n, med(e, n), med(p, n)
      if (m > 0) printf "extraction alone, %d pages of 80-120 KB: median %.2f ms (parse alone %.2f ms; target <= 5 ms)\n", m, med(ce, m), med(cp, m)
    }' "$work/alone.txt"
else
  echo "(no $bench: build the target extract_bench for the extraction alone)"
fi
