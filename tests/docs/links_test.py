#!/usr/bin/env python3
"""The README and the pages in docs/ link only to files of the source tree
that exist, and to headings that their target page has: a page moved or a
heading renamed breaks no link. Each page in docs/ opens, below its title,
with a paragraph that says what it covers, and the README links to every
page.

    links_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
failures = []


def slug(heading):
    """A heading's anchor as GitHub makes it: lower case, punctuation
    dropped but for hyphens and underscores, spaces as hyphens."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page):
    text = re.sub(r"```.*?```", "", page.read_text(), flags=re.S)
    return {slug(m.group(1)) for m in re.finditer(r"^#+ (.+)$", text, flags=re.M)}


for page in pages:
    text = re.sub(r"```.*?```", "", page.read_text(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        if not linked.exists():
            failures.append(f"{page.relative_to(root)}: {target}: no such file")
        elif anchor and linked.suffix == ".md" and anchor not in anchors(linked):
            failures.append(f"{page.relative_to(root)}: {target}: no such heading")

readme = (root / "README.md").read_text()
for page in pages[1:]:
    lines = page.read_text().splitlines()
    if not lines or not lines[0].startswith("# ") or len(lines) < 3 or not lines[2].startswith("This page is for "):
        failures.append(f"{page.relative_to(root)}: does not open with a title and what it covers ('This page is for ...')")
    if f"(docs/{page.name})" not in readme and f"(docs/{page.name}#" not in readme:
        failures.append(f"README.md: no link to docs/{page.name}")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(pages)} pages checked")
sys.exit(1 if failures else 0)
