#!/usr/bin/python3
"""A stand-in for Hyprland's request socket, for the tests and the benchmarks: Hyprland
is not packaged for Debian 12. It speaks what Hyprland's own sources do:

    hyprland_stand_in.py SOCKET STATE MODE

It listens on the Unix socket SOCKET. Each connection carries one request, read as a
whole, and gets one answer, after which the stand-in closes it. STATE is a JSON file
holding the input state, read before each request and written back after a change:
    {"left_handed": 0, "mice": ["a-mouse", "b-mouse"], "devices": {"b-mouse": 1}}
("devices": each mouse's own left_handed from its device block, which overrides the
global one).

    j/getoption input:left_handed   {"option": ..., "int": N, "set": true}, or with a Lua
                                    configuration {"option": ..., "bool": B, "set": true}
    j/devices                       {"mice": [{"name": ...}, ...], "keyboards": [], ...}
    keyword input:left_handed N     ok; a Lua configuration answers "keyword can't work
    keyword device[NAME]:left_handed N   with non-legacy parsers. Use eval.", the newest
                                    Hyprland "unknown request"
    eval hl.config({input={left_handed=B}})            ok (Lua and newest only)
    eval hl.device({name="NAME", left_handed=B})       ok (Lua and newest only)
    [[BATCH]]cmd;cmd;...            each command, the answers joined by three newlines; a
                                    ';' inside [] does not split (0.56); Hyprland reads the
                                    batch's escapes first, so that "\\\\" is one backslash

MODE is "hyprlang", "lua" or "newest", optionally followed by ",refuse:NAME" (any command
for that mouse answers an error text), ",stall" (read the request, never answer) and
",short" (a batch is carried out whole, and its last answer left out). It
prints "ready" once it listens, then "request <request as JSON>" for each request, and
ends on SIGTERM.
"""
import json
import re
import signal
import sys

from unix_stand_in import serve_forever

NON_LEGACY = "keyword can't work with non-legacy parsers. Use eval."


def split_batch(commands):
    parts, depth, current = [], 0, ""
    for c in commands:
        if c == "[":
            depth += 1
        elif c == "]":
            depth = max(0, depth - 1)
        if c == ";" and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += c
    parts.append(current)
    return parts


def lua_string(text):
    """The value of a Lua double-quoted string literal at the start of text, and the rest."""
    assert text[0] == '"'
    value, i = "", 1
    while text[i] != '"':
        if text[i] == "\\":
            digits = re.match(r"\d{1,3}", text[i + 1:])
            if digits:
                value += chr(int(digits.group()))
                i += 1 + len(digits.group())
                continue
            value += text[i + 1]
            i += 2
        else:
            value += text[i]
            i += 1
    return value, text[i + 1:]


def command(request, state, mode, refused):
    lua = mode != "hyprlang"
    if request == "j/getoption input:left_handed":
        if lua:
            return json.dumps({"option": "input:left_handed", "bool": bool(state["left_handed"]), "set": True})
        return json.dumps({"option": "input:left_handed", "int": state["left_handed"], "set": True})
    if request == "j/devices":
        return json.dumps({"mice": [{"address": "0x%x" % (i + 1), "name": name, "defaultSpeed": 0.0}
                                    for i, name in enumerate(state["mice"])],
                           "keyboards": [], "tablets": [], "touch": [], "switches": []})
    match = re.fullmatch(r"keyword (input|device\[(.*)\]):left_handed (\d+)", request)
    if match:
        if mode == "lua":
            return NON_LEGACY
        if mode == "newest":
            return "unknown request"
        name, value = match.group(2), int(match.group(3))
        if name is None:
            state["left_handed"] = value
        elif name in refused:
            return "error: device %s is busy\nreally" % name
        else:
            state["devices"][name] = value
        return "ok"
    match = re.fullmatch(r"eval hl\.config\(\{input=\{left_handed=(true|false)\}\}\)", request)
    if match and lua:
        state["left_handed"] = 1 if match.group(1) == "true" else 0
        return "ok"
    if request.startswith('eval hl.device({name="') and lua:
        name, rest = lua_string(request[len('eval hl.device({name='):])
        match = re.fullmatch(r", left_handed=(true|false)\}\)", rest)
        if not match:
            return "error: bad arguments"
        if name in refused:
            return "error: device %s is busy" % name
        state["devices"][name] = 1 if match.group(1) == "true" else 0
        return "ok"
    return "unknown request"


def serve(connection, state_path, mode, refused, stall, short):
    # Hyprland reads what has come, in 1023-byte chunks, until no more is there: the
    # request must come in one write.
    request = connection.recv(1023)
    connection.setblocking(False)
    try:
        while True:
            chunk = connection.recv(1023)
            if not chunk:
                break
            request += chunk
    except BlockingIOError:
        pass
    connection.setblocking(True)
    text = request.decode()
    print("request " + json.dumps(text), flush=True)
    if stall:
        signal.pause()
    with open(state_path) as file:
        state = json.load(file)
    if text.startswith("[[BATCH]]"):
        answers = [command(part, state, mode, refused) for part in split_batch(text[9:].replace("\\\\", "\\"))]
        if short:
            answers.pop()
        answer = "\n\n\n".join(answers)
    else:
        answer = command(text, state, mode, refused)
    with open(state_path, "w") as file:
        json.dump(state, file)
    connection.sendall(answer.encode())


def main():
    path, state_path, mode = sys.argv[1:4]
    options = mode.split(",")
    refused = [option[len("refuse:"):] for option in options if option.startswith("refuse:")]
    serve_forever(path, lambda connection: serve(connection, state_path, options[0], refused, "stall" in options,
                                                 "short" in options))


main()
