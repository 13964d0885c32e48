#!/usr/bin/env python3
"""Writes cmake/startup_functions.txt: the sections of the functions and data that start-up and
a few small searches use, for the linker to place side by side (cmake/VaskelProgram.cmake).

    startup_order.py BUILD [OUTPUT]

BUILD is a build folder of the default preset (its bin/ holds vaskel-check and vaskel-server,
its lib/ the archives they link; the programs linked at a fixed address, as on Linux). Each run
below goes under valgrind's lackey, which reports every address the run executes, reads and
writes; each address inside the program becomes the symbol that holds it, and each symbol the
input section named after it in the object files and archives of the link. The runs come in two
groups:
- start-up: vaskel-check answering `E<> true`, a reachability search over the whole state space,
  a safety search and a leads-to on two- and three-process models, and the server loading a
  model and answering a query;
- large models: vaskel-check and the server loading a generated model of 1,000 lines
  (bench/large_model.py) and answering `E<> P0.L1`, and a short search over zones of 40 clocks
  (Fischer's protocol), which decodes stored zones as the 10,000-line model's search does.
The list has three parts, each sorted by name: what both groups use, what only the start-up runs
use, and what only the large-model runs use. Either group's code then lies in one or two runs of
pages: a small run touches the first two parts, side by side as before, and a large model the
first and the last, instead of 64-KiB blocks all over the program (the kernel maps the 64 KiB
around each page of code a run touches).

The list only places code and data: a function or object missing from it (new since the list
was written) is laid out after the listed ones, as any would be. Rewrite the list when start-up
changes much: `bench/startup_order.py build`, then relink.
"""
import bisect
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import large_model  # noqa: E402
import server_first_answer  # noqa: E402

# The generated model of the large-model runs: as large as needed to reach every part of the
# compiler that the 10,000-line model reaches, small enough for valgrind's lackey.
LARGE_MODEL_LINES = 1000

# Sections that hold the code or data of many functions or objects: listing one would move all
# of them.
SHARED_SECTIONS = {".text", ".rodata", ".data", ".bss", ".tdata", ".tbss", ".data.rel", ".data.rel.local",
                   ".data.rel.ro", ".data.rel.ro.local", ".text.startup", ".text.unlikely", ".text.hot",
                   ".text.exit"}
# Archives of the C++ run time and the third-party libraries that the programs link statically.
SYSTEM_ARCHIVES = ["/usr/lib/gcc/x86_64-linux-gnu/*/libstdc++.a", "/usr/lib/x86_64-linux-gnu/libxml2.a",
                   "/usr/lib/x86_64-linux-gnu/libicuuc.a", "/usr/lib/x86_64-linux-gnu/libboost_program_options.a",
                   "/usr/lib/x86_64-linux-gnu/libffi.a", "/usr/lib/x86_64-linux-gnu/libxxhash.a",
                   "/usr/lib/x86_64-linux-gnu/liblinear.a"]


def sections_by_symbol(build):
    """Symbol name -> the sections that hold it in the linked objects (only sections of their
    own: a function or an object compiled into a section named after it, or a thunk or a
    clone in its function's section)."""
    files = glob.glob(os.path.join(build, "lib", "*.a"))
    files += glob.glob(os.path.join(build, "src", "*", "CMakeFiles", "vaskel-*.dir", "*.o"))
    for pattern in SYSTEM_ARCHIVES:
        files += glob.glob(pattern)
    index = {}
    for path in files:
        listing = subprocess.run(["objdump", "-t", path], capture_output=True, text=True).stdout
        # "<value> <flags> <section>\t<size> [.hidden ]<name>"
        for section, name in re.findall(r"^[0-9a-f]+ .{7} (\.\S+)\t[0-9a-f]+ (?:\.\w+ )?(\S+)$", listing,
                                        re.MULTILINE):
            if section not in SHARED_SECTIONS and not re.match(r"\.rodata\.(str|cst)", section):
                index.setdefault(name, set()).add(section)
    return index


def symbols_of(program):
    """(start addresses, [(start, end, [names])]) of the program's sized symbols."""
    listing = subprocess.run(["nm", "-S", "--defined-only", program], capture_output=True, text=True).stdout
    by_start = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and int(fields[1], 16) > 0:
            start = int(fields[0], 16)
            end, names = by_start.get(start, (start, []))
            by_start[start] = (max(end, start + int(fields[1], 16)), names + [fields[3]])
    table = sorted((start, end, names) for start, (end, names) in by_start.items())
    return [entry[0] for entry in table], table


def used_symbols(command, stdin_text):
    """The names of the program's symbols (functions and data, not those of shared libraries)
    at every address that `command` executed, read or wrote."""
    starts, table = symbols_of(command[0])
    first, last = table[0][0], table[-1][1]
    # lackey writes its trace (one address a line) to the descriptor named by --log-fd.
    # The standard input comes from a file: written into a pipe, a request larger than the
    # pipe would wait for the run, which waits for its trace to be read.
    read_end, write_end = os.pipe()
    with tempfile.TemporaryFile() as stdin_file:
        stdin_file.write(stdin_text.encode())
        stdin_file.seek(0)
        run = subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-fd={write_end}"] + command,
                               stdin=stdin_file, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               pass_fds=(write_end,))
    os.close(write_end)
    addresses = set()
    with os.fdopen(read_end) as lines:
        for line in lines:
            if line[:1] in " I" and "," in line:
                try:
                    address = int(line[3:].split(",", 1)[0], 16)
                except ValueError:
                    continue
                if first <= address < last:
                    addresses.add(address)
    if run.wait() != 0:
        raise RuntimeError(f"{' '.join(command)} failed under valgrind")
    used = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < table[i][1]:
            used.update(table[i][2])
    return used


def server_run(server, model_text, query):
    """(command, standard input) of the server loading a model and answering a query."""
    requests = server_first_answer.request("newXMLSystem3", model_text)
    requests += server_first_answer.request("modelCheck", query)
    return [server], requests


def runs(build, work):
    """The runs of each part of the list, as lists of (command, standard input)."""
    check = os.path.join(build, "bin", "vaskel-check")
    server = os.path.join(build, "bin", "vaskel-server")
    startup = []
    for number, (model, n, family) in enumerate((("fischer", 2, "E<>"), ("fischer", 3, "A[]"),
                                                  ("fischer", 2, "-->holds"), ("csma", 2, "E<>"))):
        xml = os.path.join(work, f"model{number}.xml")
        subprocess.run([sys.executable, os.path.join(HERE, "engine_models.py"), model, str(n), family, xml],
                       check=True, stdout=subprocess.DEVNULL)
        startup.append(([check, xml, xml[:-4] + ".q"], ""))
    true_query = os.path.join(work, "true.q")
    with open(true_query, "w") as out:
        out.write("E<> true\n")
    startup.append(([check, os.path.join(work, "model0.xml"), true_query], ""))
    with open(os.path.join(work, "model0.xml")) as model:
        startup.append(server_run(server, model.read(), "E<> true"))

    large_xml = os.path.join(work, "large.xml")
    large_text = "\n".join(large_model.document(LARGE_MODEL_LINES)) + "\n"
    with open(large_xml, "w") as out:
        out.write(large_text)
    large_query = os.path.join(work, "large.q")
    with open(large_query, "w") as out:
        out.write(server_first_answer.QUERY + "\n")
    large = [([check, large_xml, large_query], ""), server_run(server, large_text, server_first_answer.QUERY)]
    many_clocks = os.path.join(work, "many_clocks.xml")
    subprocess.run([sys.executable, os.path.join(HERE, "engine_models.py"), "fischer", "40", "E<>", many_clocks],
                   check=True, stdout=subprocess.DEVNULL)
    many_clocks_query = os.path.join(work, "many_clocks_wait.q")
    with open(many_clocks_query, "w") as out:
        out.write("E<> P(1).wait\n")
    large.append(([check, many_clocks, many_clocks_query], ""))
    return [startup, large]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(ROOT, "cmake", "startup_functions.txt")
    index = sections_by_symbol(build)
    groups = []
    with tempfile.TemporaryDirectory() as work:
        for group in runs(build, work):
            sections = set()
            for command, stdin_text in group:
                for symbol in used_symbols(command, stdin_text):
                    sections |= index.get(symbol, set())
            groups.append(sections)
    startup, large = groups
    parts = [("What both the start-up and the large-model runs use.", startup & large),
             ("What only the start-up runs use.", startup - large),
             ("What only the large-model runs use.", large - startup)]
    with open(output, "w") as out:
        out.write("# Written by bench/startup_order.py; the linker reads one section name a line.\n")
        for title, sections in parts:
            out.write(f"# {title}\n")
            for name in sorted(sections):
                out.write(name + "\n")
    print(f"{' + '.join(str(len(sections)) for _, sections in parts)} sections written to {output}")

if __name__ == "__main__":
    main()
