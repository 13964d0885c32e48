#!/usr/bin/env python3
"""A client that speaks to the server through python's standard json module.

It loads a model, asks for the initial concrete state, parses the reply, and sends that state
back in a concreteGetSuccessor request written by json.dumps with sorted keys and the module's
default separators (a blank after every colon and comma). The server must accept it: its own
numbers (Infinity and the largest double among them) read back as they were written, blanks
stand between any two tokens, and members are read by name in any order.

    standard_json_client.py SERVER
"""

import json
import subprocess
import sys

MODEL = (
    '<nta><declaration>chan press;</declaration>'
    '<template><name>Lamp</name><declaration>clock y;</declaration>'
    '<location id="off"><name>off</name></location><location id="low"><name>low</name></location>'
    '<init ref="off"/>'
    '<transition><source ref="off"/><target ref="low"/><label kind="synchronisation">press?</label>'
    '<label kind="assignment">y = 0</label></transition></template>'
    '<template><name>User</name><location id="idle"><name>idle</name></location><init ref="idle"/>'
    '<transition><source ref="idle"/><target ref="idle"/><label kind="synchronisation">press!</label>'
    '</transition></template>'
    '<system>system Lamp, User;</system></nta>'
)


def replies(text):
    """The JSON values the server wrote after its first line, one after the other."""
    decoder = json.JSONDecoder()
    values = []
    position = text.index('\n') + 1
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position >= len(text):
            return values
        value, position = decoder.raw_decode(text, position)
        values.append(value)


def ask(server, requests):
    """Sends the requests (python values) in one session and returns the replies."""
    lines = ''.join(json.dumps(request, sort_keys=True) + '\n' for request in requests)
    lines += json.dumps({'cmd': 'close', 'args': ''}) + '\n'
    done = subprocess.run([server], input=lines, capture_output=True, text=True, timeout=60, check=True)
    return replies(done.stdout)


def main():
    server = sys.argv[1]
    load = {'cmd': 'newXMLSystem3', 'args': MODEL}
    first = ask(server, [load, {'cmd': 'concreteGetInitial', 'args': ''}])
    assert [reply['res'] for reply in first] == ['ok', 'ok'], first
    state = first[1]['info']
    # Nothing bounds the delay: the server writes the largest double, which python reads as
    # infinity and writes back as Infinity.
    assert state['lim']['max'] >= 1.7976931348623157e308, state

    step = {'cmd': 'concreteGetSuccessor',
            'args': {'state': state, 'delay': 1.5, 'edges': [], 'interval': 10}}
    second = ask(server, [load, step])
    assert [reply['res'] for reply in second] == ['ok', 'ok'], second
    reached = second[1]['info']['state']
    assert reached['locs'] == [0, 0], reached
    assert reached['clocks'][1] == 1.5, reached

    # The state just reached, echoed again, with the delay limit python parsed as infinity.
    again = {'cmd': 'concreteGetSuccessor',
             'args': {'state': reached, 'delay': 0.5, 'edges': [], 'interval': 10}}
    third = ask(server, [load, again])
    assert [reply['res'] for reply in third] == ['ok', 'ok'], third
    assert third[1]['info']['state']['clocks'][1] == 2.0, third
    print('the server read back every state a standard json client sent')


if __name__ == '__main__':
    main()
