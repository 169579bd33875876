#!/usr/bin/env python3
"""Writes a gazette store of unread articles for the articles benchmark.

make_articles.py DATA_DIR FEEDS PER_FEED: feeds.yaml with FEEDS subscriptions
and PER_FEED article files in each feed folder, in the store's own format,
with non-ASCII titles and 2-4 KB HTML bodies. Deterministic.
"""
import os
import random
import sys

UNSAFE = '/\\:*?"<>| '
WORDS = ("Über", "Brücke", "Größe", "Straße", "naïve", "café", "Ελλάδα",
         "Москва", "日本語", "ニュース", "数据", "release", "kernel", "update",
         "review", "notes", "weekly", "feed", "server", "daemon")


def sanitize(text):
    for ch in UNSAFE:
        text = text.replace(ch, "-")
    return text.lower()


def body(rng):
    parts = []
    size = rng.randint(2048, 4096)
    length = 0
    while length < size:
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 60)))
        para = f'<p>{words} <a href="https://example.org/{rng.randint(1, 10**6)}">link</a></p>\n'
        parts.append(para)
        length += len(para.encode())
    return "".join(parts)


def main():
    data, feeds, per_feed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(42)
    content = os.path.join(data, "content")
    lines = ["sync:", "    enabled: true", "    interval: 30m", "    jitter: 0",
             "    on_startup: true", "    concurrency: 5", "feeds:"]
    for f in range(feeds):
        name = f"Feed {f:03d} Größe"
        category = f"cat{f % 10}"
        lines += [f"    - name: {name}",
                  f"      url: https://feeds.example.org/{f}/rss.xml",
                  f"      category: {category}"]
        folder = os.path.join(content, sanitize(category), sanitize(name))
        os.makedirs(folder, exist_ok=True)
        for a in range(per_feed):
            day = 1 + a % 28
            month = 1 + (a // 28) % 12
            title = f"Überblick {a} — {rng.choice(WORDS)} {rng.choice(WORDS)} und mehr"
            date = f"2024-{month:02d}-{day:02d}"
            stem = sanitize(title).encode()[:50]
            path = os.path.join(folder.encode(),
                                date.encode() + b"-" + stem + b".md")
            text = ("---\n"
                    f"category: {category}\n"
                    f"feed: {name}\n"
                    f"published_at: {date}T{a % 24:02d}:15:00+02:00\n"
                    "read_at: 0001-01-01T00:00:00Z\n"
                    f"title: {title}\n"
                    f"url: https://feeds.example.org/{f}/posts/{a}\n"
                    "---\n\n" + body(rng))
            with open(path, "wb") as out:
                out.write(text.encode())
    with open(os.path.join(data, "feeds.yaml"), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
