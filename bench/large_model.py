#!/usr/bin/env python3
"""Writes a generated model document of about LINES lines (default 10000), for measuring how
long loading, checking and compiling a large model takes (bench/server_first_answer.py).

    large_model.py [LINES] OUTPUT.xml

The document has what large hand-written models have: global constants, bounded variables and
arrays, many functions with local variables, loops and conditionals, and many templates with
parameters, local clocks and functions, invariants, guards, synchronisations on channel arrays,
selections and updates that call functions. About a fifth of the lines are global functions,
the rest templates of 60 locations and 120 edges each. Every update keeps its variables in
range, so any part of the state space may be explored. Process P0 reaches its location L1 in
one step from the initial state.
"""
import sys

LOCATIONS = 60
EDGES = 120


def global_declarations(functions, channels):
    lines = [
        "// A generated model: many functions and templates that exercise the whole language.",
        f"const int CHANNELS = {channels};",
        "const int LIMIT = 16;",
        "typedef int[0,LIMIT-1] val_t;",
        "typedef int[0,CHANNELS-1] chan_t;",
        "int[0,LIMIT-1] shared[8];",
        "int[0,LIMIT-1] counter;",
        "bool flag[CHANNELS];",
        "chan c[CHANNELS];",
        "broadcast chan tick;",
        "",
    ]
    for i in range(functions):
        lines += [
            f"// Mixes its argument with the shared values; stays within 0..LIMIT-1.",
            f"int mix{i}(int a)",
            "{",
            f"    int r = (a + {i}) % LIMIT;",
            "    int k;",
            f"    for (k = 0; k &lt; {1 + i % 3}; k++) {{",
            "        r = (r * 5 + shared[k % 8]) % LIMIT;",
            "    }",
            "    if (r &lt; 0) {",
            "        r = -r;",
            "    }",
            "    return r;",
            "}",
            "",
        ]
    return lines


def template(t, channels):
    lines = [
        "  <template>",
        f"    <name>T{t}</name>",
        "    <parameter>const int base</parameter>",
        "    <declaration>clock x, y;",
        "int[0,LIMIT-1] local;",
        "meta int scratch;",
        "",
        "void step(int a)",
        "{",
        "    local = (local + a) % LIMIT;",
        "    counter = (counter + 1) % LIMIT;",
        "}</declaration>",
    ]
    for loc in range(LOCATIONS):
        bound = 5 + loc % 7
        invariant = (f'<label kind="invariant">x &lt;= {bound}</label>' if loc % 3 == 1 else "")
        kind = "<urgent/>" if loc % 17 == 5 else ""
        lines.append(f'    <location id="t{t}l{loc}"><name>L{loc}</name>{invariant}{kind}</location>')
    lines.append(f'    <init ref="t{t}l0"/>')
    for e in range(EDGES):
        source = e % LOCATIONS
        target = (source + 1 + e // LOCATIONS) % LOCATIONS
        labels = []
        if e % 4 == 1:
            labels.append(f'<label kind="guard">x &gt;= {1 + e % 4} &amp;&amp; local != {e % 16}</label>')
        elif e % 4 == 2:
            labels.append('<label kind="select">i : val_t</label>')
            labels.append('<label kind="guard">i == local &amp;&amp; y &lt; 20</label>')
        if e % 6 == 3:
            labels.append(f'<label kind="synchronisation">c[(base + {e}) % CHANNELS]!</label>')
        elif e % 6 == 4:
            labels.append(f'<label kind="synchronisation">c[(base + {e + 1}) % CHANNELS]?</label>')
        elif e % 23 == 7:
            labels.append('<label kind="synchronisation">tick!</label>')
        update = f"x = 0, step(mix{(t * EDGES + e) % 50}(local + base)), shared[{e % 8}] = local"
        if e % 5 == 0:
            update += f", flag[{e % channels}] = !flag[{e % channels}]"
        labels.append(f'<label kind="assignment">{update}</label>')
        lines.append(f'    <transition><source ref="t{t}l{source}"/><target ref="t{t}l{target}"/>'
                     + "".join(labels) + "</transition>")
    lines.append("  </template>")
    return lines


def document(total):
    channels = 16
    per_template = len(template(0, channels))
    templates = max(1, (total * 4 // 5) // per_template)
    other = total - templates * per_template - 8
    functions = max(50, other // 14)
    body = global_declarations(functions, channels)
    body[-1] = body[-1] + "</declaration>"
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<nta>", "  <declaration>" + body[0]] + body[1:]
    for t in range(templates):
        lines += template(t, channels)
    instances = ", ".join(f"P{t}" for t in range(templates))
    lines.append("  <system>" + "\n".join(f"P{t} = T{t}({t});" for t in range(templates)))
    lines.append(f"system {instances};</system>")
    lines.append("</nta>")
    return lines


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 2) or (len(args) == 2 and not args[0].isdigit()):
        sys.exit(__doc__)
    total = int(args[0]) if len(args) == 2 else 10000
    with open(args[-1], "w") as output:
        output.write("\n".join(document(total)) + "\n")


if __name__ == "__main__":
    main()
