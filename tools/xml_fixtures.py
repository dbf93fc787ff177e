#!/usr/bin/env python3
"""Writes tests/foundation/xml_fixtures.inc: settings-like XML texts made by python's
ElementTree and by xmllint --format, each with the elements, attributes and texts that
ElementTree reads back from it, for the XML scanner's tests."""
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "foundation", "xml_fixtures.inc")


def build():
    rnd = random.Random(20)
    root = ET.Element("SonderixSettings", {"version": "2", "name": "Default"})
    dev = ET.SubElement(root, "Device", {"deviceName": "Speakers1 (Null Output)", "deviceType": "3",
                                          "asioClsidText": "{E4244739-62ED-4d07-8D1E-16FAE7966868}"})
    for i in range(8):
        ET.SubElement(dev, "patch", {"index": str(i), "pOut%d" % i: str(rnd.randint(-1, 34))})
    for s in range(8):
        strip = ET.SubElement(root, "Strip", {
            "index": str(s),
            "dblevel": "%.2f" % rnd.uniform(-60, 12),
            "mute": str(rnd.randint(0, 1)),
            "pan_x": "%.3f" % rnd.uniform(-0.5, 0.5),
            "label": rnd.choice(["Mic 1", "B\u00e4nd \u266b", "Line-In", "Kick,Snare", ""]),
        })
        strip.text = rnd.choice(["", "  padded text  ", "text", None])
        eq = ET.SubElement(strip, "EQ", {"on": "1", "gain": "%.1f" % rnd.uniform(-12, 12)})
        eq.tail = None
    rev = ET.SubElement(root, "Reverb", {"preset": "3", "dry": "8.50", "wet": "1.25"})
    ET.SubElement(rev, "Reverb", {"inner": "nested same name"})
    ET.SubElement(root, "Empty")
    return root


def listing(text):
    """One line per element in document order: name, then name=value pairs, then the text
    (CR and LF written as \\r and \\n)."""
    lines = []
    for e in ET.fromstring(text).iter():
        if not isinstance(e.tag, str):
            continue
        t = (e.text or "").strip(" ").replace("\r", "\\r").replace("\n", "\\n")
        parts = [e.tag] + ["%s=%s" % kv for kv in e.attrib.items()] + ["#" + t]
        lines.append("\t".join(parts))
    return "\n".join(lines) + "\n"


def main():
    root = build()
    compact = ET.tostring(root, encoding="utf-8", xml_declaration=True)
    formatted = subprocess.run(["xmllint", "--format", "-"], input=compact, capture_output=True, check=True).stdout
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("// Made by tools/xml_fixtures.py: texts written by ElementTree and by xmllint --format, and\n")
        f.write("// what ElementTree reads from each (name, name=value pairs, #text; tab-separated).\n")
        for name, data in (("kElementTree", compact), ("kXmllint", formatted)):
            text = data.decode("utf-8")
            f.write('const char %sText[] = R"SDXXML(%s)SDXXML";\n' % (name, text))
            f.write('const char %sListing[] = R"SDXXML(%s)SDXXML";\n' % (name, listing(data)))


if __name__ == "__main__":
    sys.exit(main())
