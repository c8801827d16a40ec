#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md leads to a file or folder of the
repository, and every #fragment to a heading of the page it names.

    links_test.py REPOSITORY
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
link = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def anchors(page):
    """The anchors of a page's headings, as GitHub makes them."""
    names = set()
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            names.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return names


broken, checked = [], 0
for page in pages:
    text = page.read_text(encoding="utf-8")
    # Code is not prose: links are not looked for in code blocks or spans.
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    text = re.sub(r"`[^`\n]*`", "", text)
    for target in link.findall(text):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue  # an address, not a file of the repository
        checked += 1
        path, _, fragment = target.partition("#")
        named = (page.parent / path).resolve() if path else page
        if not named.exists() or root not in (named, *named.parents):
            broken.append(f"{page.relative_to(root)}: {target}: no such file in the repository")
        elif fragment and named.suffix == ".md" and fragment not in anchors(named):
            broken.append(f"{page.relative_to(root)}: {target}: no such heading")

for line in broken:
    print(line)
print(f"{checked} links in {len(pages)} pages, {len(broken)} broken")
sys.exit(1 if broken or checked == 0 else 0)
