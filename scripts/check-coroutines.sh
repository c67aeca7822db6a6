#!/usr/bin/env bash
# Fails, naming file:line, on the two coroutine forms g++ 12 miscompiles:
#   1. a co_await whose expression makes a temporary that lives across the suspension:
#        co_await runBlocking([x] { ... });   an inline capturing lambda in the operand
#                                             (destroyed twice when the work throws)
#        f(co_await t);  T(co_await t);       a co_await inside a call's argument list
#        (co_await t).value();                a member call on the awaited value
#      Name the value first: `auto work = [x] { ... }; co_await runBlocking(std::move(work));`,
#      `auto v = co_await t; f(v);`.
#   2. a co_return inside a try block (the frame's cleanup goes wrong when the handler runs);
#      keep the result in a variable and co_return after the try.
#
# Usage:
#   check-coroutines.sh               the self-test, then every source of the tree
#   check-coroutines.sh --self-test   only the self-test (scripts/coroutine-cases/)
#   check-coroutines.sh FILE...       only the files named (no allow-list)
#
# scripts/coroutine-allow.txt lists findings that are known and left for now, one
# "path: source line" a line (the line as written, without its indentation), so that an entry
# survives edits above it. An entry that matches nothing is reported as stale but does not fail.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec python3 - "$@" <<'PY'
import os
import re
import sys

ROOTS = ["Karstwell", "KwAlert", "KwAppUpdater", "Karstwell_Self_Updater", "tests", "bench", "fuzz"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".mm")
ALLOW_FILE = "scripts/coroutine-allow.txt"
CASES_DIR = "scripts/coroutine-cases"

# Words before a parenthesis that make it not a call.
NOT_CALLS = {
    "if", "while", "for", "switch", "return", "co_return", "co_await", "co_yield", "sizeof",
    "alignof", "decltype", "noexcept", "throw", "catch", "and", "or", "not", "case", "else", "do",
    "requires", "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast",
}
CASTS = {"static_cast", "dynamic_cast", "const_cast", "reinterpret_cast"}
# Tokens after which a '[' starts an expression (a lambda) rather than a subscript.
EXPRESSION_ENDS = re.compile(r"^[A-Za-z_0-9]")


def literal_end(text, i):
    """Where the string or character literal opened by the quote at i closes (or its line ends)."""
    quote, j, n = text[i], i + 1, len(text)
    while j < n and text[j] != quote:
        if text[j] == "\\":
            j += 1
        elif text[j] == "\n":
            break
        j += 1
    return j


def blank(text):
    """The text with comments, string and character literals turned to spaces (lines kept)."""
    out = []
    i, n = 0, len(text)

    def keep_lines(chunk):
        return "".join("\n" if c == "\n" else " " for c in chunk)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(keep_lines(text[i:j]))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(keep_lines(text[i:j]))
            i = j
        elif c == '"':
            # A raw string: R"delim( ... )delim", with an optional encoding prefix before the R.
            prefix = "".join(out[-3:]) if out else ""
            if re.search(r"(?<![A-Za-z_0-9])(u8|u|U|L)?R$", prefix):
                m = re.match(r'"([^()\\\s]{0,16})\(', text[i:])
                if m:
                    end = text.find(")" + m.group(1) + '"', i)
                    end = n if end < 0 else end + len(m.group(1)) + 2
                    out.append(keep_lines(text[i:end]))
                    i = end
                    continue
            j = literal_end(text, i)
            out.append(keep_lines(text[i:j + 1]))
            i = j + 1
        elif c == "'":
            # A digit separator (1'000) or a character literal.
            back = "".join(out[-24:])
            m = re.search(r"[A-Za-z_0-9.']+$", back)
            if m and m.group(0)[0].isdigit():
                out.append(c)
                i += 1
                continue
            j = literal_end(text, i)
            out.append(keep_lines(text[i:j + 1]))
            i = j + 1
        elif c == "#" and (not out or "".join(out[-200:]).rsplit("\n", 1)[-1].strip() == ""):
            # A preprocessor line (and its continuations) holds no code of interest.
            j = i
            while True:
                e = text.find("\n", j)
                if e < 0:
                    e = n
                    break
                if text[e - 1] == "\\":
                    j = e + 1
                    continue
                break
            out.append(keep_lines(text[i:e]))
            i = e
        else:
            out.append(c)
            i += 1
    return "".join(out)


TOKEN = re.compile(r"[A-Za-z_][A-Za-z_0-9]*|\d[\w.']*|->|::|&&|\|\||\S")


def tokenize(code):
    tokens, lines = [], []
    line = 1
    last = 0
    for m in TOKEN.finditer(code):
        line += code.count("\n", last, m.start())
        last = m.start()
        tokens.append(m.group(0))
        lines.append(line)
    return tokens, lines


def brackets(tokens):
    """The matching bracket of every bracket, and the innermost open bracket around each token."""
    match = [-1] * len(tokens)
    parent = [-1] * len(tokens)
    stack = []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, t in enumerate(tokens):
        parent[i] = stack[-1] if stack else -1
        if t in "([{":
            stack.append(i)
        elif t in pairs:
            # Unbalanced code (macros): drop to the nearest opener of the same kind.
            while stack and tokens[stack[-1]] != pairs[t]:
                stack.pop()
            if stack:
                o = stack.pop()
                match[o], match[i] = i, o
                parent[i] = stack[-1] if stack else -1
    return match, parent


def lambda_at(tokens, match, i):
    """Whether tokens[i] == '[' introduces a lambda; its capture list is tokens[i+1:match[i]]."""
    if tokens[i] != "[" or match[i] < 0:
        return False
    if i + 1 < len(tokens) and tokens[i + 1] == "[":
        return False  # an attribute
    if i > 0:
        prev = tokens[i - 1]
        if EXPRESSION_ENDS.match(prev) and prev not in ("return", "co_return", "co_await", "co_yield", "and", "or", "not", "throw", "case"):
            return False  # a subscript or a declarator
        if prev in (")", "]", ">", "}"):
            return False
        if prev == "[":
            return False
    end = match[i]
    nxt = tokens[end + 1] if end + 1 < len(tokens) else ""
    return nxt in ("(", "{", "mutable", "->", "<", "noexcept", "constexpr")


def lambda_body(tokens, match, i):
    """The index of the opening brace of the lambda introduced at i, or -1."""
    j = match[i] + 1
    if j < len(tokens) and tokens[j] == "<":
        depth = 0
        while j < len(tokens):
            if tokens[j] == "<":
                depth += 1
            elif tokens[j] == ">":
                depth -= 1
                if depth == 0:
                    j += 1
                    break
            j += 1
    if j < len(tokens) and tokens[j] == "(" and match[j] > 0:
        j = match[j] + 1
    while j < len(tokens) and tokens[j] not in ("{", ";", ")", ","):
        if tokens[j] in ("(", "[") and match[j] > 0:
            j = match[j]
        j += 1
    return j if j < len(tokens) and tokens[j] == "{" else -1


def is_call_paren(tokens, match, p):
    if p == 0:
        return False
    prev = tokens[p - 1]
    if prev in (")", "]"):
        return True
    if prev == ">":
        # A template's argument list: a call unless it closes a cast's type.
        depth, j = 0, p - 1
        while j >= 0:
            if tokens[j] == ">":
                depth += 1
            elif tokens[j] == "<":
                depth -= 1
                if depth == 0:
                    break
            elif tokens[j] in (";", "{", "}"):
                return False
            j -= 1
        return j > 0 and tokens[j - 1] not in CASTS
    return bool(re.match(r"^[A-Za-z_]", prev)) and prev not in NOT_CALLS


def operand_end(tokens, match, i):
    """The end (exclusive) of the expression that follows the co_await at i."""
    j = i + 1
    while j < len(tokens):
        t = tokens[j]
        if t in ("(", "[", "{") and match[j] > 0:
            j = match[j] + 1
            continue
        if t in (";", ",", ")", "]", "}"):
            return j
        j += 1
    return j


def findings(path, text):
    code = blank(text)
    tokens, lines = tokenize(code)
    match, parent = brackets(tokens)
    found = []

    lambda_bodies = []
    for i, t in enumerate(tokens):
        if t == "[" and lambda_at(tokens, match, i):
            b = lambda_body(tokens, match, i)
            if b >= 0 and match[b] > 0:
                lambda_bodies.append((b, match[b]))

    for i, t in enumerate(tokens):
        if t != "co_await" or (i > 0 and tokens[i - 1] == "operator"):
            continue
        end = operand_end(tokens, match, i)
        for j in range(i + 1, end):
            if tokens[j] == "[" and lambda_at(tokens, match, j) and match[j] > j + 1:
                found.append((lines[i], "a capturing lambda written inside a co_await; name it first"))
                break
        p = parent[i]
        if p >= 0 and tokens[p] == "(" and match[p] > 0 and match[p] + 1 < len(tokens) \
                and tokens[match[p] + 1] in (".", "->") and not any(tokens[k] in (",", ";") and parent[k] == p for k in range(p + 1, match[p])):
            found.append((lines[i], "a member of an awaited value used in the same expression; name the value first"))
            continue
        while p >= 0 and tokens[p] in ("(", "["):
            if tokens[p] == "(" and is_call_paren(tokens, match, p):
                found.append((lines[i], "a co_await inside a call's arguments; name the awaited value first"))
                break
            p = parent[p]

    for i, t in enumerate(tokens):
        if t != "try" or i + 1 >= len(tokens) or tokens[i + 1] != "{" or match[i + 1] < 0:
            continue
        start, stop = i + 1, match[i + 1]
        inner = [(a, b) for a, b in lambda_bodies if start < a and b < stop]
        for k in range(start, stop):
            if tokens[k] == "co_return" and not any(a < k < b for a, b in inner):
                found.append((lines[k], "a co_return inside a try block; keep the result and co_return after it"))

    return sorted(set(found))


def sources():
    for root in ROOTS:
        if not os.path.isdir(root):
            continue
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check(paths, allow):
    failures = 0
    used = set()
    for path in paths:
        text = read(path)
        source_lines = text.split("\n")
        for line, why in findings(path, text):
            written = source_lines[line - 1].strip()
            key = (path, written)
            if key in allow:
                used.add(key)
                continue
            print(f"check-coroutines: {path}:{line}: {why}", file=sys.stderr)
            print(f"    {written}", file=sys.stderr)
            failures += 1
    for path, written in sorted(set(allow) - used):
        print(f"check-coroutines: stale entry in {ALLOW_FILE}: {path}: {written}", file=sys.stderr)
    return failures


def read_allow():
    allow = set()
    if not os.path.exists(ALLOW_FILE):
        return allow
    for raw in read(ALLOW_FILE).split("\n"):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        path, sep, written = raw.partition(": ")
        if sep:
            allow.add((path.strip(), written.strip()))
    return allow


def self_test():
    """Every case file marks each line that must be reported with a comment "finding" at its end."""
    ok = True
    cases = sorted(os.path.join(CASES_DIR, n) for n in os.listdir(CASES_DIR) if n.endswith(".cpp"))
    if not cases:
        print(f"check-coroutines: no cases in {CASES_DIR}", file=sys.stderr)
        return False
    for path in cases:
        text = read(path)
        expected = {n for n, l in enumerate(text.split("\n"), 1) if re.search(r"(//|/\*).*\bfinding(\s*\*/)?\s*$", l)}
        got = {line for line, _ in findings(path, text)}
        for line in sorted(expected - got):
            print(f"check-coroutines: self-test: {path}:{line} was not reported", file=sys.stderr)
            ok = False
        for line in sorted(got - expected):
            print(f"check-coroutines: self-test: {path}:{line} was reported but is fine", file=sys.stderr)
            ok = False
    return ok


args = sys.argv[1:]
if args and args[0] == "--self-test":
    sys.exit(0 if self_test() else 1)
if args:
    sys.exit(1 if check(args, set()) else 0)
if not self_test():
    print("check-coroutines: the self-test failed; the check itself is broken", file=sys.stderr)
    sys.exit(1)
count = check(list(sources()), read_allow())
if count:
    print(f"check-coroutines: {count} coroutine expression(s) g++ 12 gets wrong", file=sys.stderr)
    sys.exit(1)
print("check-coroutines: no temporaries across a co_await, no co_return inside a try")
PY
