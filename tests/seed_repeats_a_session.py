#!/usr/bin/env python3
"""A seed set with setOptions makes a server session repeat.

Three servers, started at least a second apart so that the seeds they take from the clock at
start-up differ, each load a model whose runs draw from the runs' generators (the moment P
leaves A) and from the model's own generator, made when the model is compiled (d, drawn on
the edge). The first sets the seed 1 before its queries and again after them; the second
asks the queries before it sets the seed 1, then asks them again; the third sets the seed 2.
The queries after each seed 1 must be answered alike, byte for byte, in both servers; with
the seed 2 they are answered otherwise.

    seed_repeats_a_session.py SERVER
"""

import json
import subprocess
import sys
import time

MODEL = (
    '<nta><declaration>clock x; double d;</declaration>'
    '<template><name>P</name>'
    '<location id="a"><name>A</name><label kind="invariant">x &lt;= 5</label></location>'
    '<location id="b"><name>B</name></location><init ref="a"/>'
    '<transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1</label>'
    '<label kind="assignment">d = random(10.0)</label></transition></template>'
    '<system>system P;</system></nta>'
)
QUERIES = ['Pr[<=10](<> P.B && d > 5)', 'simulate 2 [<=6] {x, d}', 'E[<=6; 50](max: d)']


def request(command, args):
    return json.dumps({'cmd': command, 'args': args}) + '\n'


def seed(number):
    return request('setOptions', '--seed %d' % number)


def queries():
    return ''.join(request('modelCheck', query) for query in QUERIES)


def replies(text):
    """The JSON texts of the replies to the queries, in order (messages hold raw line breaks)."""
    decoder = json.JSONDecoder(strict=False)
    found = []
    position = text.index('\n') + 1
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position >= len(text):
            return found
        value, end = decoder.raw_decode(text, position)
        if isinstance(value.get('info'), dict) and 'status' in value['info']:
            found.append(text[position:end])
        position = end


def session(server, requests):
    time.sleep(1.1)  # another second of the clock, so another seed at start-up
    done = subprocess.run([server], input=request('newXMLSystem3', MODEL) + requests, capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        sys.exit('the server ended with status %d' % done.returncode)
    answers = replies(done.stdout)
    if len(answers) != len(requests.splitlines()) - requests.count('setOptions'):
        sys.exit('not every query was answered:\n' + done.stdout)
    return answers


def main():
    server = sys.argv[1]
    count = len(QUERIES)
    first = session(server, seed(1) + queries() + seed(1) + queries())
    second = session(server, queries() + seed(1) + queries())
    other = session(server, seed(2) + queries())
    failed = False
    for name, answers in [('the same server after the seed again', first[count:]),
                          ('a server that drew before the seed', second[count:])]:
        if answers != first[:count]:
            print('seed 1 answered otherwise by %s:\n%s\n%s' % (name, first[:count], answers))
            failed = True
    if not all('"status":"T"' in answer or '"status":"F"' in answer for answer in first):
        print('a query failed:\n%s' % first)
        failed = True
    if any(a == b for a, b in zip(other, first[:count])):
        print('seed 2 answered as seed 1:\n%s\n%s' % (first[:count], other))
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
