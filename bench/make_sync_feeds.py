#!/usr/bin/env python3
"""Writes the feeds of the sync benchmark into a folder.

200 feeds (100 RSS 2.0, 60 Atom, 40 JSON Feed) of 50 entries each: 10,000
distinct entries with non-ASCII titles and 2-4 KB of HTML, about 40 MB in
all. Also writes urls.txt (one feed path per line, in order). Deterministic.
"""
import html
import json
import os
import random
import sys
from datetime import datetime, timedelta, timezone

FEEDS = [("rss", 100), ("atom", 60), ("json", 40)]
ENTRIES = 50

WORDS = ("tide harbour quay ferry lantern rope gull beacon drift anchor keel "
         "salt mooring channel swell breakwater jetty dune pier current "
         "Brücke Möwe Hafen Schleuse café crème écluse phare marée Δέλτα "
         "Ωκεανός 港口 灯塔 潮汐 øresund fjørd łódź żagiel").split()
TITLE_HEADS = ("Écluse", "Möwe", "Phare", "Δέλτα", "港口", "Łódź", "Fjørd",
               "Marée", "Brücke", "Ωκεανός")


def paragraph(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(25, 45))]
    words[0] = words[0].capitalize()
    return "<p>" + html.escape(" ".join(words)) + ".</p>\n"


def body(rng):
    size = rng.randint(2048, 4096)
    out = ["<h2>" + html.escape(" ".join(rng.choice(WORDS) for _ in range(4))) + "</h2>\n"]
    total = len(out[0].encode())
    while total < size:
        p = paragraph(rng)
        if rng.random() < 0.2:
            p = '<p><a href="http://example.test/%d">%s</a> &amp; more</p>\n' % (
                rng.randint(1, 10**6), html.escape(rng.choice(WORDS)))
        out.append(p)
        total += len(p.encode())
    return "".join(out)


def entries(feed_no, rng):
    base = datetime(2023, 1, 1, tzinfo=timezone.utc) + timedelta(days=feed_no)
    for i in range(ENTRIES):
        # Feed and entry numbers first: every file name is distinct.
        title = "%s %03d-%02d — %s %s" % (rng.choice(TITLE_HEADS), feed_no, i,
                                         rng.choice(WORDS), rng.choice(WORDS))
        when = base + timedelta(hours=7 * i, minutes=rng.randint(0, 59))
        link = "http://feeds.test/%03d/%02d" % (feed_no, i)
        yield title, link, when, body(rng)


def rss(feed_no, rng):
    items = []
    for title, link, when, html_body in entries(feed_no, rng):
        items.append(
            "<item><title>%s</title><link>%s</link><guid>%s</guid>"
            "<pubDate>%s</pubDate><description>%s</description></item>"
            % (html.escape(title), link, link,
               when.strftime("%a, %d %b %Y %H:%M:%S +0000"),
               html.escape(html_body)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
            "<title>Bench RSS %03d</title><link>http://feeds.test/</link>"
            "<description>bench</description>\n%s\n</channel></rss>\n"
            % (feed_no, "\n".join(items)))


def atom(feed_no, rng):
    items = []
    for title, link, when, html_body in entries(feed_no, rng):
        stamp = when.strftime("%Y-%m-%dT%H:%M:%SZ")
        items.append(
            "<entry><title>%s</title><link href=\"%s\"/><id>%s</id>"
            "<published>%s</published><updated>%s</updated>"
            "<content type=\"html\">%s</content></entry>"
            % (html.escape(title), link, link, stamp, stamp,
               html.escape(html_body)))
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<feed xmlns="http://www.w3.org/2005/Atom"><title>Bench Atom %03d</title>'
            "<id>http://feeds.test/atom/%03d</id><updated>2024-01-01T00:00:00Z</updated>\n"
            "%s\n</feed>\n" % (feed_no, feed_no, "\n".join(items)))


def jsonfeed(feed_no, rng):
    items = [{"id": link, "url": link, "title": title,
              "date_published": when.strftime("%Y-%m-%dT%H:%M:%SZ"),
              "content_html": html_body}
             for title, link, when, html_body in entries(feed_no, rng)]
    return json.dumps({"version": "https://jsonfeed.org/version/1.1",
                       "title": "Bench JSON %03d" % feed_no, "items": items},
                      ensure_ascii=False, indent=1) + "\n"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240305)
    paths = []
    feed_no = 0
    for kind, count in FEEDS:
        for _ in range(count):
            if kind == "rss":
                name, text = "f%03d.xml" % feed_no, rss(feed_no, rng)
            elif kind == "atom":
                name, text = "f%03d.atom" % feed_no, atom(feed_no, rng)
            else:
                name, text = "f%03d.json" % feed_no, jsonfeed(feed_no, rng)
            with open(os.path.join(out, name), "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(name)
            feed_no += 1
    with open(os.path.join(out, "urls.txt"), "w") as f:
        f.write("\n".join(paths) + "\n")


if __name__ == "__main__":
    main()
