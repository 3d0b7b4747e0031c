"""README.md's Kate debugger settings read as Kate reads them: the "zolt" adapter's command is
started with its launch request, ${file} being the program, over standard input and output; the
adapter must stop on entry at the program's first line and end at the disconnect.

    readme_kate.py SETTINGS.json PROGRAM
"""
import json
import shutil
import subprocess
import sys

settings, program = sys.argv[1], sys.argv[2]
adapter = json.load(open(settings))["dap"]["zolt"]
command = adapter["run"]["command"]
assert shutil.which(command[0]), f"{command[0]} is not on PATH"
launch = json.loads(json.dumps(adapter["configurations"]["launch"]["request"]).replace("${file}", program))
request_name = launch.pop("command")

proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
seq = 0


def send(command, arguments=None):
    global seq
    seq += 1
    body = json.dumps({"seq": seq, "type": "request", "command": command, "arguments": arguments or {}}).encode()
    proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    proc.stdin.flush()
    return seq


def receive():
    length = None
    while True:
        line = proc.stdout.readline()
        assert line, "the adapter closed its output"
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.decode().partition(":")
        if name.lower() == "content-length":
            length = int(value)
    return json.loads(proc.stdout.read(length))


def until(predicate, what):
    while True:
        message = receive()
        if message["type"] == "response" and not message["success"]:
            sys.exit(f"{message['command']} failed: {message.get('message')}")
        if predicate(message):
            return message


send("initialize", {"adapterID": "zolt", "linesStartAt1": True, "columnsStartAt1": True, "pathFormat": "path"})
until(lambda m: m["type"] == "response" and m["command"] == "initialize", "initialize")
send(request_name, launch)
until(lambda m: m.get("event") == "initialized", "initialized")
send("configurationDone")
stop = until(lambda m: m.get("event") == "stopped", "stopped")
assert stop["body"]["reason"] == "entry", stop
send("stackTrace", {"threadId": stop["body"]["threadId"]})
frames = until(lambda m: m["type"] == "response" and m["command"] == "stackTrace", "stackTrace")
top = frames["body"]["stackFrames"][0]
first = next(i for i, text in enumerate(open(program), 1) if text.split(";")[0].strip().startswith("START:"))
assert top["line"] == first and top["source"]["path"].endswith("counter.asm"), top
send("disconnect")
until(lambda m: m["type"] == "response" and m["command"] == "disconnect", "disconnect")
assert proc.wait(timeout=10) == 0, "zolt-dap did not end with 0 after the disconnect"
print(f"ok: Kate's settings start {command[0]} and stop on entry at line {first} of {program}")
