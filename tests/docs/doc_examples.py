#!/usr/bin/env python3
"""Runs the examples of a document in docs/ against the built programs, so that the documents
stay true.

    doc_examples.py --server SERVER --check CHECK [--only NAME.md] [--expect-failures]
                    DOCUMENT.md [DOCUMENT.md ...]

Every fenced code block whose info string carries one of the words below after its language
is an example; other blocks are prose. The models and files of every document given can be
used by the examples of all of them; the examples of every document are run, or with --only
those of the document of that name.

  ```xml model=NAME        a complete model document: it must load with the reply "ok" and
                           no warnings. It is also the file NAME.xml of `console` examples.
  ```c decl                global declarations: put into a document with one template of one
                           location and its system line, they must load like a model.
  ```text query model=NAME [options="..."]
                           queries and their answers, checked with `vaskel-check -q OPTIONS
                           NAME.xml QUERIES`. A line that starts neither with "→" nor with a
                           blank is a query; "→ STATUS" is the status name the checker prints
                           for the query before it; the lines indented by two blanks after it
                           are the checker's message, line for line.
  ```text session [model=NAME]
                           a protocol exchange with a fresh vaskel-server: "> " starts what
                           the client sends, "< " what the server writes; a line without
                           either prefix continues the message above it (a raw line break
                           inside a JSON string). The server's output must be "json", then the
                           replies as written, each ended by a line break but a lone
                           {"#error":...}, which the server writes without one, so that it
                           can stand after its own request. With model=NAME the
                           model is loaded first (request and reply not shown); a session that
                           does not end with "close" is closed after the last request.
  ```text file=NAME        a file (a query file, say) that `console` examples use.
  ```console               lines "$ COMMAND" run in a scratch folder that holds the models and
                           files above, with vaskel-check found on the PATH; the lines after a
                           command are its output (standard output and standard error, as a
                           terminal shows them).

In expected text, "…" stands for any run of characters (line breaks included), and a line
holding only "…" for any number of whole lines. Links to other files and to headings must lead
somewhere.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 60

# A reply that is one error object and nothing else: the server ends it with no line break.
LONE_ERROR = re.compile(r'^\{"#error":"(?:[^"\\]|\\.)*"\}$')

# The document into which a `decl` example is put.
DECLARATION_DOCUMENT = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>{declarations}</declaration>
  <template><name>Doc_Example</name><location id="doc_l0"/><init ref="doc_l0"/></template>
  <system>system Doc_Example;</system>
</nta>
"""


class Block:
    """One fenced code block: where it starts, its info words and its lines."""

    def __init__(self, document, line, info, lines):
        self.document = document
        self.line = line
        self.info = info
        self.lines = lines
        words = shlex.split(info)
        self.language = words[0] if words else ""
        self.kind = None
        self.attributes = {}
        for word in words[1:]:
            key, has_value, value = word.partition("=")
            if key in ("model", "file") and self.kind is None and has_value:
                self.kind = key
            elif key in ("decl", "query", "session") and self.kind is None:
                self.kind = key
            self.attributes[key] = value
        if self.language == "console" and self.kind is None:
            self.kind = "console"

    @property
    def text(self):
        return "".join(line + "\n" for line in self.lines)

    def where(self):
        return f"{self.document}:{self.line}"


def read_blocks(path):
    blocks = []
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    i = 0
    while i < len(lines):
        opening = re.match(r"^(\s*)(```+)(.*)$", lines[i])
        if not opening:
            i += 1
            continue
        indent, fence, info = opening.groups()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not re.match(r"^\s*" + fence + r"\s*$", lines[i]):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        blocks.append(Block(os.path.basename(path), start, info.strip(), body))
        i += 1
    return blocks


def pattern_of(expected):
    """A regular expression for expected text with "…" wildcards."""
    parts = []
    for line in expected.split("\n"):
        if line == "…":
            parts.append("(?:[^\n]*\n)*?[^\n]*")
        else:
            parts.append("[\\s\\S]*?".join(re.escape(piece) for piece in line.split("…")))
    return re.compile("\n".join(parts) + r"\Z", re.DOTALL)


def matches(expected, actual):
    return pattern_of(expected).match(actual) is not None


def json_string(text):
    """The text as a JSON string the way the client writes it: quotes and backslashes escaped,
    line breaks raw."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def run_server(server, requests):
    result = subprocess.run([server], input=requests.encode(), capture_output=True, timeout=TIMEOUT_SECONDS)
    return result.stdout.decode(errors="replace")


class Runner:
    def __init__(self, server, check, models, files):
        self.server = server
        self.check = check
        self.models = models
        self.files = files
        self.failures = 0
        self.failed_blocks = set()

    def fail(self, block, message):
        self.failures += 1
        self.failed_blocks.add(id(block))
        print(f"{block.where()}: {message}")

    def load_reply(self, document_text):
        request = '{"cmd":"newXMLSystem3","args":' + json_string(document_text) + "}\n"
        output = run_server(self.server, request + '{"cmd":"close","args":""}\n')
        return output[len("json\n"):].rstrip("\n")

    def expect_loads(self, block, document_text):
        reply = self.load_reply(document_text)
        if not reply.startswith('{"res":"ok","info":{"warnings":[],'):
            self.fail(block, "the model does not load cleanly:\n" + reply)

    def model_text(self, block):
        name = block.attributes.get("model", "")
        if name not in self.models:
            self.fail(block, f"no model named '{name}'")
            return None
        return self.models[name]

    def run_model(self, block):
        self.expect_loads(block, block.text)

    def run_decl(self, block):
        declarations = block.text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        self.expect_loads(block, DECLARATION_DOCUMENT.format(declarations=declarations))

    def run_query(self, block):
        model = self.model_text(block)
        if model is None:
            return
        queries = []  # (query, status, message lines)
        for line in block.lines:
            if line.startswith("→"):
                if not queries:
                    self.fail(block, "an answer without a query")
                    return
                queries[-1][1] = line[1:].strip()
            elif line.startswith("  ") and queries:
                queries[-1][2].append(line[2:])
            elif line.strip():
                queries.append([line, None, []])
        with tempfile.TemporaryDirectory() as folder:
            model_file = os.path.join(folder, "model.xml")
            query_file = os.path.join(folder, "queries.q")
            with open(model_file, "w", encoding="utf-8") as out:
                out.write(model)
            with open(query_file, "w", encoding="utf-8") as out:
                out.write("".join(query + "\n" for query, _, _ in queries))
            command = [self.check, "-q"] + shlex.split(block.attributes.get("options", "")) + [model_file, query_file]
            result = subprocess.run(command, capture_output=True, timeout=TIMEOUT_SECONDS)
        output = result.stdout.decode(errors="replace").split("\n")
        answers = []  # (status, message lines)
        for i, line in enumerate(output):
            if line.startswith(" status: ") or line.startswith(" not checked: "):
                answers.append([line.strip(), []])
            elif answers and not (i + 1 < len(output) and re.match(r" (status|not checked): ", output[i + 1])):
                answers[-1][1].append(line)
        if answers and answers[-1][1] and answers[-1][1][-1] == "":
            answers[-1][1].pop()
        if len(answers) != len(queries):
            self.fail(block, f"{len(queries)} queries but {len(answers)} answers:\n" + "\n".join(output)
                      + result.stderr.decode(errors="replace"))
            return
        for (query, status, message), (actual_status, actual_message) in zip(queries, answers):
            expected_status = f"status: {status}"
            if actual_status != expected_status:
                self.fail(block, f"'{query}': expected '{expected_status}', got '{actual_status}'")
            elif not matches("\n".join(message), "\n".join(actual_message)):
                self.fail(block, f"'{query}': expected the message\n" + "\n".join(message)
                          + "\ngot\n" + "\n".join(actual_message))

    def run_session(self, block):
        messages = []  # [direction, text]
        for line in block.lines:
            if line.startswith("> ") or line.startswith("< "):
                messages.append([line[0], line[2:]])
            elif messages:
                messages[-1][1] += "\n" + line
            elif line.strip():
                self.fail(block, "text before the first message")
                return
        requests = "".join(text + "\n" for direction, text in messages if direction == ">")
        expected = "json\n" + "".join(text + ("" if LONE_ERROR.match(text) else "\n")
                                        for direction, text in messages if direction == "<")
        if "model" in block.attributes:
            model = self.model_text(block)
            if model is None:
                return
            requests = '{"cmd":"newXMLSystem3","args":' + json_string(model) + "}\n" + requests
            expected = 'json\n{"res":"ok","info":{"warnings":[],…\n' + expected[len("json\n"):]
        last_request = [text for direction, text in messages if direction == ">"][-1:]
        if not last_request or '"close"' not in last_request[0]:
            requests += '{"cmd":"close","args":""}\n'
        actual = run_server(self.server, requests)
        if not matches(expected, actual):
            self.fail(block, "the server's output differs; expected\n" + expected + "got\n" + actual)

    def run_console(self, block):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in self.models.items():
                with open(os.path.join(folder, name + ".xml"), "w", encoding="utf-8") as out:
                    out.write(text)
            for name, text in self.files.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                    out.write(text)
            environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(self.check)) + os.pathsep
                               + os.environ.get("PATH", ""))
            steps = []  # [command, expected lines]
            for line in block.lines:
                if line.startswith("$ "):
                    steps.append([line[2:], []])
                elif steps:
                    steps[-1][1].append(line)
            for command, expected in steps:
                result = subprocess.run(["bash", "-c", command], cwd=folder, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
                actual = result.stdout.decode(errors="replace")
                while expected and expected[-1] == "":
                    expected.pop()
                if not matches("\n".join(expected), actual.rstrip("\n")):
                    self.fail(block, f"'{command}': expected\n" + "\n".join(expected) + "\ngot\n" + actual)

    def run(self, block):
        {"model": self.run_model, "decl": self.run_decl, "query": self.run_query,
         "session": self.run_session, "console": self.run_console}.get(block.kind, lambda block: None)(block)


def anchor_of(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped, blanks
    turned into hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def check_links(path, runner):
    """Every link to another document of the folder, or to a heading, must lead somewhere."""
    folder = os.path.dirname(path)
    with open(path, encoding="utf-8") as source:
        text = source.read()
    prose = re.sub(r"`[^`\n]*`", "", re.sub(r"```.*?```", "", text, flags=re.DOTALL))
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"^[a-z]+:", target):
            continue
        file_name, _, anchor = target.partition("#")
        linked = os.path.join(folder, file_name) if file_name else path
        if not os.path.exists(linked):
            runner.failures += 1
            print(f"{os.path.basename(path)}: the link {target} leads to no file")
            continue
        if anchor and linked.endswith(".md"):
            with open(linked, encoding="utf-8") as source:
                headings = re.findall(r"^#+\s+(.*)$", re.sub(r"```.*?```", "", source.read(), flags=re.DOTALL),
                                      re.MULTILINE)
            if anchor not in {anchor_of(heading) for heading in headings}:
                runner.failures += 1
                print(f"{os.path.basename(path)}: the link {target} leads to no heading")


def main():
    parser = argparse.ArgumentParser(description="Runs the examples of documents.")
    parser.add_argument("--server", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--only", help="run only the examples of the document of this name")
    parser.add_argument("--expect-failures", action="store_true",
                        help="succeed only when every example fails (to test this runner)")
    parser.add_argument("documents", nargs="+")
    arguments = parser.parse_args()

    blocks = [block for document in arguments.documents for block in read_blocks(document)]
    models = {}
    files = {}
    for block in blocks:
        if block.kind == "model":
            models[block.attributes["model"]] = block.text
        elif block.kind == "file":
            files[block.attributes["file"]] = block.text
    runner = Runner(arguments.server, arguments.check, models, files)
    examples = [block for block in blocks if block.kind not in (None, "file")
                and (arguments.only is None or block.document == arguments.only)]
    for block in examples:
        runner.run(block)
    if not arguments.expect_failures:
        for document in arguments.documents:
            if arguments.only is None or os.path.basename(document) == arguments.only:
                check_links(document, runner)
    print(f"{len(examples)} examples, {runner.failures} failures")
    if arguments.expect_failures:
        passed = [block.where() for block in examples if id(block) not in runner.failed_blocks]
        for where in passed:
            print(f"{where}: passed, but it is wrong on purpose")
        return 1 if passed or not examples else 0
    return 1 if runner.failures or not examples else 0


if __name__ == "__main__":
    sys.exit(main())
