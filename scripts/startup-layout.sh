#!/usr/bin/env bash
# Writes Karstwell/app/startup-sections.txt: the code sections a start of the program runs up to
# its ready line, which the link lays out together at the front of the program's code (see
# Karstwell/CMakeLists.txt). A start then pages in about a megabyte of the program's code instead
# of nearly all of it. Run it after changes that move much code on or off the start's path; a list
# that has grown stale costs only memory, never correctness.
#
#   bash scripts/startup-layout.sh [build-dir]
#
# It starts the built program on the demonstration machine under callgrind (valgrind), without a
# display and with a home of its own, and records every function of the program that ran on any
# thread until "Karstwell is ready to serve!".
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/Karstwell/karstwell"
out="$root/Karstwell/app/startup-sections.txt"

for tool in valgrind callgrind_control python3 nm; do
  command -v "$tool" >/dev/null || { echo "startup-layout: $tool is needed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "startup-layout: build the program first ($program)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Callgrind sees no function in a code section other than ".text", so the program is profiled as
# linked without the layout: the same objects, linked again with the build's own command.
command -v ninja >/dev/null && [ -f "$build/build.ninja" ] ||
  { echo "startup-layout: needs a Ninja build directory ($build)" >&2; exit 1; }
link="$(cd "$build" && ninja -t commands karstwell_program | tail -n 1)"
link="$(sed -e 's| -Wl,-T,[^ ]*startup-layout\.ld||' -e "s| -o Karstwell/karstwell | -o $work/karstwell |" <<<"$link")"
(cd "$build" && eval "$link")
plain="$work/karstwell"

python3 - "$plain" "$work" "$out" <<'PYTHON'
import os, re, shutil, subprocess, sys, time

program, work, out = sys.argv[1:4]
defined = re.compile(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$")


def functions_in(dump):
    """The functions of the program's own object that ran in one callgrind dump."""
    # Callgrind names objects and functions once per file and then refers to them by number; a
    # quote and a number after a name marks a recursion level.
    objects, functions, ran, current = {}, {}, set(), None
    with open(dump, errors="replace") as text:
        for line in text:
            match = defined.match(line.rstrip("\n"))
            if not match:
                continue
            kind, number, name = match.groups()
            if kind in ("ob", "cob"):
                if name:
                    objects[number] = name
                if kind == "ob":
                    current = objects[number]
            else:
                if name:
                    functions[number] = re.sub(r"'\d+$", "", name)
                if kind == "fn" and os.path.realpath(current) == os.path.realpath(program):
                    ran.add(functions[number])
    return ran


def functions_run(name, display):
    """What one start ran up to its ready line, and what it ran in the two seconds after."""
    home = os.path.join(work, name)
    os.mkdir(home)
    env = {k: v for k, v in os.environ.items()
           if k not in ("HOME", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR")}
    env.update(HOME=home, XDG_RUNTIME_DIR=home)
    if display:
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
    else:
        env.update(QT_QPA_PLATFORM="offscreen")
    profile = os.path.join(home, "callgrind.out")
    run = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                            "--dump-instr=no", "--demangle=no", program, "--v"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    ready = False
    for line in run.stdout:
        if b"Karstwell is ready to serve!" in line:
            ready = True
            break
    if ready:
        # Each dump holds what ran since the one before. Work that the pool finishes just after
        # the ready line at full speed may still be running here under callgrind.
        for hint in ("ready", "after"):
            subprocess.run(["callgrind_control", "--dump=" + hint, str(run.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2)
    run.kill()
    run.wait()
    dumps = [profile + ".1", profile + ".2"]
    if not ready or not all(os.path.exists(d) and os.path.getsize(d) for d in dumps):
        sys.exit("startup-layout: the program did not reach its ready line under callgrind")
    return functions_in(dumps[0]), functions_in(dumps[1])


# Two starts without a display, since which pool thread does what varies, and one on an X display
# of its own when Xvfb is there, for the tray's own path. What a start without a display runs up to
# ready comes first, so that it lies closest together; then the rest.
first, second = functions_run("offscreen-1", None), functions_run("offscreen-2", None)
before_ready = first[0] | second[0]
later = first[1] | second[1]
if shutil.which("Xvfb"):
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = server.stdout.readline().decode().strip()
    try:
        if number:
            on_x11 = functions_run("x11", ":" + number)
            later |= on_x11[0] | on_x11[1]
    finally:
        server.terminate()
        server.wait()

# The program's functions by address: the compiler folds identical functions, and a complete-object
# constructor or destructor is the base one under a second name, so callgrind may report any of the
# names of one piece of code, while its section carries one of them.
names_at, address_of = {}, {}
for line in subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in "tTwW":
        address_of[parts[2]] = parts[0]
        names_at.setdefault(parts[0], []).append(parts[2])

# With -ffunction-sections each function has the section ".text.<symbol>"; a cold part split off
# a function lives in ".text.unlikely.<function>"; a this-adjusting thunk is emitted with the
# function it enters. Static initialisers and main() are in ".text.startup", which the default
# layout keeps together.
sections = {}  # in the order they are met, each once
add = sections.setdefault
for group in (before_ready, later - before_ready):
    for function in sorted(group & address_of.keys()):
        for name in names_at[address_of[function]]:
            if not re.fullmatch(r"[A-Za-z0-9_.$]+", name) or name == "main" \
                    or name.startswith("_GLOBAL__sub_I_") \
                    or name.startswith("_Z41__static_initialization_and_destruction"):
                continue
            if name.endswith(".cold"):
                add(".text.unlikely." + name[:-len(".cold")])
                continue
            add(".text." + name)
            thunk = re.match(r"_ZTh[nv][0-9_n]*_(.*)$", name)
            if thunk:
                add(".text._Z" + thunk.group(1))

with open(out + ".new", "w") as listing:
    listing.write("# Written by scripts/startup-layout.sh: the code sections a start runs. Do not edit.\n")
    for section in sections:
        listing.write(section + "\n")
os.replace(out + ".new", out)
print(f"startup-layout: {len(sections)} sections in {os.path.relpath(out)}")
PYTHON
