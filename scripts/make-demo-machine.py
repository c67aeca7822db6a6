#!/usr/bin/env python3
"""Writes Karstwell/resources/demo-machine.json: a working Mac for running Karstwell against the
in-memory doubles (a computer without Homebrew, a demonstration, a test).

The machine: Apple silicon, Homebrew 4 in /opt/homebrew, PHP 8.4 linked (the plain `php` formula)
with 8.3, 8.2 and 8.1 installed, php, nginx and dnsmasq running as services, Laravel Valet 4 with
linked, parked, secured and isolated sites. Run it again after changing the tables below; the
site certificate already in the document is kept, so the output only changes where you did.

With --without-php it writes the same Mac before PHP was installed
(Karstwell/resources/demo-machine-without-php.json): Homebrew and the developer tools are there,
PHP, Composer and Valet are not, and it is the first launch, so the program opens its onboarding
wizard. Installing PHP and Composer, and Valet, through the wizard's command lines makes them appear
(Valet's install and trust through the one root script the administrator approves).

Usage: scripts/make-demo-machine.py [--without-php] [output.json]
"""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "Karstwell", "resources", "demo-machine.json")

HOME = "/Users/user"  # the loader's fake home folder
PREFIX = "/opt/homebrew"
BIN = PREFIX + "/bin"
OPT = PREFIX + "/opt"
ETC = PREFIX + "/etc"
CELLAR = PREFIX + "/Cellar"
VALET_HOME = HOME + "/.config/valet"
VALET_VERSION = "4.8.1"
HOMEBREW_VERSION = "4.4.24"

# major.minor -> (patch version, formula, Zend engine, extension API, Xdebug loaded)
PHP = {
    "8.4": ("8.4.5", "php", "4.4.5", "20240924", True),
    "8.3": ("8.3.19", "php@8.3", "4.3.19", "20230831", True),
    "8.2": ("8.2.28", "php@8.2", "4.2.28", "20220829", False),
    "8.1": ("8.1.32", "php@8.1", "4.1.32", "20210902", False),
    "8.0": ("8.0.30", "php@8.0", "4.0.30", "20200930", False),
}
LINKED = "8.4"
# Versions the tap offers that are not installed yet: the version manager installs them from the
# demo's bottle folder, and they then work as the others do.
NOT_INSTALLED = ["8.0"]
# What each version's php-memory-limits.ini sets; PHP loads it last, so these are the limits in force.
LIMITS = {
    "8.4": ("512M", "128M", "128M"),
    "8.3": ("512M", "64M", "64M"),
    "8.2": ("256M", "32M", "32M"),
    "8.1": ("-1", "16M", "16M"),
    "8.0": ("256M", "16M", "16M"),
}

files = {}
shell = {}
commands = {}


def folder(path, read_only=False):
    files[path] = {"type": {"directory": {}}, "readOnly": read_only}


def text(path, content, read_only=False):
    files[path] = {"type": {"text": {}}, "content": content, "readOnly": read_only}


def binary(path):
    files[path] = {"type": {"binary": {}}, "readOnly": False}


def link(path, destination):
    files[path] = {"type": {"symlink": {}}, "content": destination, "readOnly": False}


def answer(line, out="", err=""):
    items = []
    if out:
        items.append({"delay": 0, "output": out, "stream": {"stdOut": {}}})
    if err:
        items.append({"delay": 0, "output": err, "stream": {"stdErr": {}}})
    shell[line] = {"items": items, "transactions": []}


def batch(out="", err="", transactions=()):
    items = []
    if out:
        items.append({"delay": 0, "output": out, "stream": {"stdOut": {}}})
    if err:
        items.append({"delay": 0, "output": err, "stream": {"stdErr": {}}})
    return {"items": items, "transactions": list(transactions)}


def scripted(line, out="", err="", transactions=()):
    """An answer that leaves the machine as the command would: its transactions change the files
    or install the answers later lines get."""
    shell[line] = batch(out, err, transactions)


def from_files(line, pieces):
    """An answer put together when it is given: text pieces, and ("file", path) pieces that deliver
    what that in-memory file holds then (the state earlier commands left)."""
    items = []
    for piece in pieces:
        if isinstance(piece, tuple):
            items.append({"delay": 0, "output": "", "stream": {"stdOut": {}}, "file": piece[1]})
        else:
            items.append({"delay": 0, "output": piece, "stream": {"stdOut": {}}})
    shell[line] = {"items": items, "transactions": []}


def write(path, content):
    return {"type": "writeFile", "path": path, "content": content, "overwrite": True}


def remove(path):
    return {"type": "remove", "path": path}


def symlink(path, destination):
    return {"type": "createSymlink", "path": path, "destination": destination}


def install_answer(line, answer_batch):
    return {"type": "setShellOutput", "command": line, "output": answer_batch}


def brew_quoted(*words):
    """A Homebrew line as the program's runner writes it: every word quoted."""
    return quoted(BIN + "/brew") + " " + " ".join(quoted(w) for w in words)


def command(path, arguments, output):
    # The double's key: the path, one space, the arguments joined by spaces.
    commands[path + " " + " ".join(arguments)] = output


def quoted(word):
    return "'" + word.replace("'", "'\\''") + "'"


def brew_lines(arguments):
    """A Homebrew line as the program writes it: the executable quoted."""
    return [quoted(BIN + "/brew") + " " + arguments]


def ini_listing_line(php):
    return quoted(php) + " --ini | grep -E -o '(/[^ ]+\\.ini)'"


# ---- Homebrew itself

for name in ["bin", "sbin", "etc", "opt", "lib", "var", "var/log", "var/run", "share", "include",
             "Library/Taps"]:
    folder(PREFIX + "/" + name)
binary(PREFIX + "/Library/Homebrew/brew.sh")
link(BIN + "/brew", "../Library/Homebrew/brew.sh")
for tap in ["homebrew/homebrew-services", "mirelkin/homebrew-php", "mirelkin/homebrew-extensions"]:
    folder(PREFIX + "/Library/Taps/" + tap + "/Formula")
for version in PHP:
    text(PREFIX + "/Library/Taps/mirelkin/homebrew-php/Formula/php@" + version + ".rb",
         "class PhpAT" + version.replace(".", "") + " < AbstractPhp\n  desc \"General-purpose scripting language\"\nend\n")
# Extension formulae of the extensions tap, two of them installed; redis needs igbinary.
for version in ["8.4", "8.3"]:
    for name in ["apcu", "igbinary", "imagick", "mailparse", "redis", "swoole", "xdebug"]:
        depends = ('  depends_on "mirelkin/extensions/igbinary@' + version + '"\n') if name == "redis" else ""
        text(PREFIX + "/Library/Taps/mirelkin/homebrew-extensions/Formula/" + name + "@" + version + ".rb",
             "class " + name.capitalize() + "AT" + version.replace(".", "") + " < AbstractPhpExtension\n" + depends +
             "end\n")
    for name in ["igbinary", "redis"]:
        text(PREFIX + "/opt/" + name + "@" + version + "/INSTALL_RECEIPT.json", "{}\n")
folder("/usr/local/bin")  # where the helper script links go
answer("sysctl -n sysctl.proc_translated", "0\n")  # the doctor: not running translated

for line in brew_lines("--version"):
    answer(line, "Homebrew " + HOMEBREW_VERSION + "\n")
TAPS = "homebrew/services\nmirelkin/extensions\nmirelkin/php\n"
for line in brew_lines("tap"):
    answer(line, TAPS)
for line in brew_lines("help trust"):
    answer(line, "", "Error: Unknown command: brew trust\n")

# ---- PHP

def php_v(version):
    full, _, zend, _, xdebug = PHP[version]
    banner = ("PHP " + full + " (cli) (built: Mar 11 2025 17:42:05) (NTS)\n"
              "Copyright (c) The PHP Group\n"
              "Zend Engine v" + zend + ", Copyright (c) Zend Technologies\n"
              "    with Zend OPcache v" + full + ", Copyright (c), by Zend Technologies\n")
    if xdebug:
        banner += "    with Xdebug v3.4.2, Copyright (c) 2002-2025, by Derick Rethans\n"
    return banner


def keg(version):
    full, formula, _, _, _ = PHP[version]
    return CELLAR + "/" + formula + "/" + full


def conf_d(version):
    full, formula, _, api, xdebug = PHP[version]
    pecl = PREFIX + "/lib/php/pecl/" + api
    memory, upload, post = LIMITS[version]
    entries = {
        "error_log.ini": "; Errors of Valet's sites go to its log folder\n"
                         "error_log = " + VALET_HOME + "/Log/php-fpm.log\n"
                         "log_errors = On\n",
        "ext-opcache.ini": "[opcache]\nzend_extension=\"" + OPT + "/" + formula + "/lib/php/" + api + "/opcache.so\"\n"
                           "opcache.enable=1\nopcache.memory_consumption=128\n",
        "php-memory-limits.ini": "; Limits for local development, loaded after php.ini\n"
                                 "memory_limit = " + memory + "\n\n"
                                 "; Largest file a form may upload\n"
                                 "upload_max_filesize = " + upload + "\n\n"
                                 "; Largest request body; keep it at least as large as upload_max_filesize\n"
                                 "post_max_size = " + post + "\n",
    }
    if xdebug:
        entries["ext-xdebug.ini"] = ("[xdebug]\nzend_extension=\"" + pecl + "/xdebug.so\"\n"
                                     "xdebug.mode=debug,develop\n"
                                     "xdebug.start_with_request=trigger\n"
                                     "xdebug.client_port=9003\n")
    if version == "8.4":
        entries["ext-redis.ini"] = "[redis]\nextension=\"" + pecl + "/redis.so\"\n"
        # Installed but switched off by its owner.
        entries["ext-imagick.ini"] = "[imagick]\n;extension=\"" + pecl + "/imagick.so\"\n"
    return entries


def php_ini(version):
    return ("[PHP]\n"
            "; Homebrew's PHP " + version + ", development settings\n"
            "engine = On\n"
            "short_open_tag = Off\n"
            "precision = 14\n"
            "output_buffering = 4096\n"
            "zend.enable_gc = On\n"
            "expose_php = On\n"
            "max_execution_time = 30\n"
            "max_input_time = 60\n"
            "memory_limit = 128M\n"
            "error_reporting = E_ALL\n"
            "display_errors = On\n"
            "display_startup_errors = On\n"
            "log_errors = On\n"
            "variables_order = \"GPCS\"\n"
            "request_order = \"GP\"\n"
            "post_max_size = 8M\n"
            "default_charset = \"UTF-8\"\n"
            "file_uploads = On\n"
            "upload_max_filesize = 2M\n"
            "max_file_uploads = 20\n"
            "allow_url_fopen = On\n"
            "default_socket_timeout = 60\n"
            "\n"
            "; Extensions that ship with PHP but are not built by Homebrew stay commented out here.\n"
            "; Homebrew and PECL extensions get an .ini file of their own in conf.d.\n"
            "\n"
            "[CLI Server]\n"
            "cli_server.color = On\n"
            "\n"
            "[Date]\n"
            "date.timezone = UTC\n"
            "\n"
            "[Pdo_mysql]\n"
            "pdo_mysql.default_socket=/tmp/mysql.sock\n"
            "\n"
            "[mail function]\n"
            "sendmail_path = /usr/sbin/sendmail -t -i\n"
            "\n"
            "[Session]\n"
            "session.save_handler = files\n"
            "session.use_strict_mode = 0\n"
            "session.use_cookies = 1\n"
            "session.name = PHPSESSID\n"
            "session.gc_maxlifetime = 1440\n")


def ini_files(version):
    config = ETC + "/php/" + version
    return [config + "/php.ini"] + [config + "/conf.d/" + name for name in sorted(conf_d(version))]


def php_ini_report(version):
    config = ETC + "/php/" + version
    listed = ini_files(version)[1:]
    return ("Configuration File (php.ini) Path: " + config + "\n"
            "Loaded Configuration File:         " + config + "/php.ini\n"
            "Scan for additional .ini files in: " + config + "/conf.d\n"
            "Additional .ini files parsed:      " + ",\n".join(listed) + "\n")


for version, (full, formula, zend, api, xdebug) in PHP.items():
    kegpath = keg(version)
    for tool in ["php", "php-config", "php-cgi", "phpize", "phpdbg", "pear", "pecl"]:
        binary(kegpath + "/bin/" + tool)
    binary(kegpath + "/sbin/php-fpm")
    folder(kegpath + "/lib/php/" + api)
    binary(kegpath + "/lib/php/" + api + "/opcache.so")
    folder(PREFIX + "/lib/php/pecl/" + api)
    if xdebug:
        binary(PREFIX + "/lib/php/pecl/" + api + "/xdebug.so")
    link(kegpath + "/lib/php/pecl", PREFIX + "/lib/php/pecl")
    # opt keeps one link per formula and alias, into the keg.
    relative = "../Cellar/" + formula + "/" + full
    link(OPT + "/php@" + version, relative)
    if formula == "php":
        link(OPT + "/php", relative)

    config = ETC + "/php/" + version
    text(config + "/php.ini", php_ini(version))
    text(config + "/pear.conf", "")
    text(config + "/php-fpm.conf",
         "[global]\npid = run/php-fpm.pid\nerror_log = log/php-fpm.log\n\ninclude=" + config + "/php-fpm.d/*.conf\n")
    dotless = version.replace(".", "")
    # Valet's pool in place, Homebrew's default pool moved aside: nothing for the FPM repair to do.
    text(config + "/php-fpm.d/valet-fpm.conf",
         "[valet]\nuser = user\ngroup = staff\n"
         "listen = " + VALET_HOME + "/valet" + dotless + ".sock\n"
         "listen.owner = user\nlisten.group = staff\nlisten.mode = 0777\n\n"
         "php_admin_value[memory_limit] = 512M\n"
         "pm = dynamic\npm.max_children = 200\npm.start_servers = 2\n"
         "pm.min_spare_servers = 1\npm.max_spare_servers = 6\n")
    text(config + "/php-fpm.d/www.conf.disabled-by-karstwell",
         "[www]\nuser = _www\ngroup = _www\nlisten = 127.0.0.1:9000\npm = dynamic\npm.max_children = 5\n")
    for name, content in conf_d(version).items():
        text(config + "/conf.d/" + name, content)

    # What each version's own tools answer, keyed by the executable in the keg: the command double
    # follows the links (opt/php@8.3/bin/php, bin/php) to it, so relinking changes the answers.
    # The ini values are read from the ini files themselves, as PHP does.
    command(kegpath + "/bin/php-config", ["--version"], full + "\n")
    command(kegpath + "/bin/php", ["-v"], php_v(version))
    command(kegpath + "/bin/php", ["--ini"], php_ini_report(version))
    opt_bin = OPT + "/php@" + version + "/bin"
    answer(ini_listing_line(opt_bin + "/php"), "\n".join(ini_files(version)) + "\n")

TOOLS = ["php", "php-config", "php-cgi", "phpize", "phpdbg", "pear", "pecl"]


def linked_answers(version):
    """The shell lines whose answer is the linked version's."""
    full = PHP[version][0]
    return {
        ini_listing_line(BIN + "/php"): batch("\n".join(ini_files(version)) + "\n"),
        quoted(BIN + "/php") + " -v": batch(php_v(version)),
        "php -v": batch(php_v(version)),
        "php --ini": batch(php_ini_report(version)),
        "php-config --version": batch(full + "\n"),
    }


def linking(version):
    """What `brew link` of a version leaves: the bin and sbin links into its keg, the linked
    version's answers, and `brew unlink` answers that know which version is linked."""
    full, formula = PHP[version][0], PHP[version][1]
    keg_relative = "../Cellar/" + formula + "/" + full
    changes = [symlink(BIN + "/" + tool, keg_relative + "/bin/" + tool) for tool in TOOLS]
    changes.append(symlink(PREFIX + "/sbin/php-fpm", keg_relative + "/sbin/php-fpm"))
    for line, answer_batch in linked_answers(version).items():
        changes.append(install_answer(line, answer_batch))
    for other in PHP:
        other_full, other_formula = PHP[other][0], PHP[other][1]
        count = "25" if other == version else "0"
        for name in aliases(other_formula):
            changes.append(install_answer(brew_quoted("unlink", name), batch(
                "Unlinking " + CELLAR + "/" + other_formula + "/" + other_full + "... " + count
                + " symlinks removed.\n")))
    return changes


# The plain php formula and the linked version in the bin folder.
linked_full, linked_formula = PHP[LINKED][0], PHP[LINKED][1]
for tool in TOOLS:
    link(BIN + "/" + tool, "../Cellar/" + linked_formula + "/" + linked_full + "/bin/" + tool)
link(PREFIX + "/sbin/php-fpm", "../Cellar/" + linked_formula + "/" + linked_full + "/sbin/php-fpm")
for line, answer_batch in linked_answers(LINKED).items():
    shell[line] = answer_batch
def aliases(formula):
    """The names Homebrew takes for a formula: the plain php formula is also php@ its version."""
    return [formula] + (["php@" + v for v, p in PHP.items() if p[1] == formula and formula == "php"])


for version, (full, formula, _, _, _) in PHP.items():
    count = "25" if version == LINKED else "0"
    for name in aliases(formula):
        scripted(brew_quoted("unlink", name),
                 "Unlinking " + CELLAR + "/" + formula + "/" + full + "... " + count + " symlinks removed.\n")
        scripted(brew_quoted("link", name, "--overwrite", "--force"),
                 "Linking " + CELLAR + "/" + formula + "/" + full + "... 25 symlinks created.\n",
                 transactions=linking(version))


def brew_info(full_name):
    full, _, _, _, _ = PHP[LINKED]
    package = {
        "name": "php",
        "full_name": full_name,
        "tap": "mirelkin/php" if "/" in full_name else "homebrew/core",
        "oldnames": [],
        "aliases": ["php@" + LINKED],
        "versioned_formulae": ["php@" + v for v in PHP if v != LINKED],
        "desc": "General-purpose scripting language",
        "license": "PHP-3.01",
        "homepage": "https://www.php.net/",
        "versions": {"stable": full, "head": None, "bottle": True},
        "revision": 0,
        "installed": [{
            "version": full,
            "used_options": [],
            "built_as_bottle": True,
            "poured_from_bottle": True,
            "installed_as_dependency": False,
            "installed_on_request": True,
        }],
        "linked_keg": full,
        "pinned": False,
        "outdated": False,
        "deprecated": False,
        "disabled": False,
        "service": {"run": [OPT + "/php/sbin/php-fpm", "--nodaemonize"], "run_type": "immediate",
                    "working_dir": PREFIX + "/var"},
    }
    return json.dumps([package], indent=2) + "\n"


for line in brew_lines("info " + quoted("mirelkin/php/php") + " --json"):
    answer(line, brew_info("mirelkin/php/php"))

# ---- nginx, dnsmasq, composer and the formula list

link(BIN + "/nginx", "../Cellar/nginx/1.27.4/bin/nginx")
binary(CELLAR + "/nginx/1.27.4/bin/nginx")
link(OPT + "/nginx", "../Cellar/nginx/1.27.4")
text(ETC + "/nginx/nginx.conf",
     "user \"user\" staff;\nworker_processes auto;\n\nevents {\n    worker_connections 1024;\n}\n\n"
     "http {\n    include mime.types;\n    default_type application/octet-stream;\n"
     "    client_max_body_size 512M;\n    include \"" + VALET_HOME + "/Nginx/*\";\n"
     "    include servers/*;\n    include valet/valet.conf;\n}\n")
folder(ETC + "/nginx/servers")
text(ETC + "/nginx/valet/valet.conf",
     "server {\n    listen 127.0.0.1:80 default_server;\n    root /;\n    charset utf-8;\n"
     "    location ~ [^/]\\.php(/|$) {\n        fastcgi_pass \"unix:" + VALET_HOME + "/valet.sock\";\n    }\n}\n")
link(PREFIX + "/sbin/dnsmasq", "../Cellar/dnsmasq/2.90/sbin/dnsmasq")
binary(CELLAR + "/dnsmasq/2.90/sbin/dnsmasq")
link(OPT + "/dnsmasq", "../Cellar/dnsmasq/2.90")
text(ETC + "/dnsmasq.conf", "conf-dir=" + ETC + "/dnsmasq.d/,*.conf\n")
text(ETC + "/dnsmasq.d/tld-test.conf", "address=/.test/127.0.0.1\nlisten-address=127.0.0.1\n")
link(BIN + "/composer", "../Cellar/composer/2.8.6/bin/composer")
binary(CELLAR + "/composer/2.8.6/bin/composer")
answer("composer --version", "Composer version 2.8.6 2025-02-25 13:03:50\n")
link(BIN + "/redis-server", "../Cellar/redis/7.2.7/bin/redis-server")
binary(CELLAR + "/redis/7.2.7/bin/redis-server")

FORMULAE = ["brotli", "composer", "curl", "dnsmasq", "gettext", "icu4c@77", "libsodium", "libzip", "nginx",
            "oniguruma", "openssl@3", "pcre2", "php", "php@8.1", "php@8.2", "php@8.3", "redis", "sqlite",
            "xz", "zstd"]


def formula_listing(names):
    return [install_answer(line, batch("\n".join(sorted(names)) + "\n")) for line in brew_lines("list --formula")]


for line in brew_lines("list --formula"):
    answer(line, "\n".join(FORMULAE) + "\n")


def service(name, running, user, pid=None, exit_code=None):
    entry = {
        "name": name,
        "service_name": "homebrew.mxcl." + name,
        "running": running,
        "loaded": running,
        "schedulable": False,
        "pid": pid,
        "exit_code": exit_code,
        "user": user,
        "status": "started" if running else "none",
        "file": ("/Library/LaunchDaemons/" if user == "root" else HOME + "/Library/LaunchAgents/")
                + "homebrew.mxcl." + name + ".plist",
        "command": OPT + "/" + name + "/bin/" + name,
        "working_dir": PREFIX + "/var",
        "root_dir": None,
        "log_path": PREFIX + "/var/log/" + name + ".log",
        "error_log_path": PREFIX + "/var/log/" + name + ".log",
        "interval": None,
        "cron": None,
    }
    if not running:
        for key in ["pid", "user", "file", "command", "log_path", "error_log_path"]:
            entry[key] = None
    return entry


ROOT_SERVICES = [
    service("dnsmasq", True, "root", 412, 0),
    service("nginx", True, "root", 415, 0),
    service("php", True, "root", 431, 0),
    service("php@8.1", True, "root", 433, 0),  # serves the site isolated to 8.1
    service("php@8.2", False, None),
    service("php@8.3", False, None),
] + [service(PHP[v][1], False, None) for v in NOT_INSTALLED]
USER_SERVICES = [service("redis", True, "user", 902, 0)]
# Each service's state is kept as its entry of `brew services info` and of `brew services list`
# in a bookkeeping folder of the demo; the listings are put together from those when they are asked
# for, and every start, stop and restart rewrites the entries of its service.
STATE = "/private/var/db/karstwell-demo/services"
PIDS = {"dnsmasq": 412, "nginx": 415, "php": 431, "php@8.1": 433, "php@8.2": 435, "php@8.3": 437, "php@8.0": 439,
        "redis": 902}
FULL_NAMES = {"php": "mirelkin/php/php", "php@8.1": "mirelkin/php/php@8.1", "php@8.2": "mirelkin/php/php@8.2",
              "php@8.3": "mirelkin/php/php@8.3", "php@8.0": "mirelkin/php/php@8.0", "dnsmasq": "dnsmasq",
              "nginx": "nginx", "redis": "redis"}
ROOT_NAMES = [s["name"] for s in ROOT_SERVICES]
USER_NAMES = [s["name"] for s in USER_SERVICES]


def info_entry(name, running):
    user = "user" if name in USER_NAMES else "root"
    return json.dumps(service(name, running, user if running else None, PIDS[name] if running else None,
                              0 if running else None), indent=2)


def list_entry(name, running):
    entry = service(name, running, ("user" if name in USER_NAMES else "root") if running else None, None,
                    0 if running else None)
    return json.dumps({"name": entry["name"], "status": entry["status"], "user": entry["user"],
                       "file": entry["file"], "exit_code": entry["exit_code"]}, indent=2)


def state_changes(name, running):
    return [write(STATE + "/" + name + ".info.json", info_entry(name, running)),
            write(STATE + "/" + name + ".list.json", list_entry(name, running))]


for entry in ROOT_SERVICES + USER_SERVICES:
    text(STATE + "/" + entry["name"] + ".info.json", info_entry(entry["name"], entry["running"]))
    text(STATE + "/" + entry["name"] + ".list.json", list_entry(entry["name"], entry["running"]))


def listing(names, kind):
    pieces = ["["]
    for index, name in enumerate(names):
        pieces.append(("file", STATE + "/" + name + "." + kind + ".json"))
        pieces.append("," if index < len(names) - 1 else "")
    pieces.append("]\n")
    return pieces



# What is installed of the formulae the services manager watches, and their services by full name.
# The services manager watches dnsmasq, nginx and the linked version's formula.
WATCHED_SETS = [["dnsmasq", "nginx", PHP[v][1]] for v in PHP]
for names in WATCHED_SETS:
    for line in brew_lines("list --formula --full-name " + " ".join(quoted(n) for n in names)):
        answer(line, "\n".join(FULL_NAMES[n] for n in names) + "\n")
    for line in brew_lines("services info " + " ".join(quoted(FULL_NAMES[n]) for n in names) + " --json"):
        from_files("sudo -n " + line, listing(names, "info"))
# The start-up check reads dnsmasq's entry.
for line in brew_lines("services info dnsmasq --json"):
    from_files("sudo " + line, listing(["dnsmasq"], "info"))

# Starting, stopping and restarting each service, as `brew services` reports it; the plain php
# formula's alias names the same service.
for name, given in [(n, n) for n in ROOT_NAMES] + [("php", "php@" + LINKED)]:
    sudo = "" if name in USER_NAMES else "sudo "
    label = "homebrew.mxcl." + name
    scripted(sudo + brew_quoted("services", "start", given),
             "==> Successfully started `" + name + "` (label: " + label + ")\n",
             transactions=state_changes(name, True))
    scripted(sudo + brew_quoted("services", "stop", given),
             "Stopping `" + name + "`... (might take a while)\n==> Successfully stopped `" + name + "` (label: "
             + label + ")\n", transactions=state_changes(name, False))
    scripted(sudo + brew_quoted("services", "restart", given),
             "Stopping `" + name + "`... (might take a while)\n==> Successfully stopped `" + name + "` (label: "
             + label + ")\n==> Successfully started `" + name + "` (label: " + label + ")\n",
             transactions=state_changes(name, True))

# ---- Laravel Valet

VALET_PACKAGE = HOME + "/.composer/vendor/laravel/valet"
binary(VALET_PACKAGE + "/valet")
link(HOME + "/.composer/vendor/bin/valet", "../laravel/valet/valet")
link(BIN + "/valet", VALET_PACKAGE + "/valet")
text(HOME + "/.composer/composer.json", json.dumps({"require": {"laravel/valet": "^4.8"}}, indent=4) + "\n")
for line in ["valet --version"]:
    answer(line, "Laravel Valet " + VALET_VERSION + "\n")

text(VALET_HOME + "/config.json", json.dumps({
    "tld": "test",
    "loopback": "127.0.0.1",
    "paths": [VALET_HOME + "/Sites", HOME + "/Sites"],
}, indent=4) + "\n")
for name in ["Certificates", "Drivers", "Extensions", "Log", "Nginx", "Sites", "dnsmasq.d"]:
    folder(VALET_HOME + "/" + name)
text(VALET_HOME + "/dnsmasq.d/tld-test.conf", "address=/.test/127.0.0.1\nlisten-address=127.0.0.1\n")
text(VALET_HOME + "/Log/nginx-error.log", "")
text(VALET_HOME + "/Log/php-fpm.log", "")
for version in PHP:
    binary(VALET_HOME + "/valet" + version.replace(".", "") + ".sock")
link(VALET_HOME + "/valet.sock", VALET_HOME + "/valet" + LINKED.replace(".", "") + ".sock")

# Linked sites: links in Valet's Sites folder to projects elsewhere.
link(VALET_HOME + "/Sites/karstwell-docs", HOME + "/Projects/karstwell-docs")
link(VALET_HOME + "/Sites/acme-api", HOME + "/Projects/acme-api")
# Parked sites: every folder in ~/Sites.
PROJECTS = {
    HOME + "/Projects/karstwell-docs": {"require": {"php": ">=8.1"}},
    HOME + "/Projects/acme-api": {"name": "acme/api", "type": "project",
                                  "require": {"php": "^8.3", "laravel/framework": "^11.0", "laravel/sanctum": "^4.0"}},
    HOME + "/Sites/shop": {"name": "acme/shop", "type": "project",
                           "require": {"php": "^8.2", "laravel/framework": "^10.48"}},
    HOME + "/Sites/legacy-crm": {"name": "acme/legacy-crm", "require": {"php": "~8.1.0", "symfony/http-kernel": "^5.4"}},
}
for project, composer in PROJECTS.items():
    text(project + "/composer.json", json.dumps(composer, indent=4) + "\n")
    text(project + "/public/index.php", "<?php\n\nrequire __DIR__.'/../vendor/autoload.php';\n")
text(HOME + "/Sites/blog/index.php", "<?php\n\necho 'Hello from the blog';\n")
text(HOME + "/Projects/acme-api/artisan", "#!/usr/bin/env php\n<?php\n")
text(HOME + "/Sites/shop/artisan", "#!/usr/bin/env php\n<?php\n")
text(HOME + "/Sites/legacy-crm/.valetrc", "php=php@8.1\n")
# A WordPress blog (typed by its marker file) and docs that ask Valet for PHP 8.3 on their own.
text(HOME + "/Sites/blog/wp-config.php", "<?php\n\ndefine('DB_NAME', 'blog');\n")
text(HOME + "/Projects/karstwell-docs/.valetphprc", "php@8.3\n")

# The secured site: its certificate and the nginx file `valet secure` writes.
text(VALET_HOME + "/Nginx/acme-api.test",
     "# Written by `valet secure acme-api`\n"
     "server {\n    listen 127.0.0.1:80;\n    server_name acme-api.test www.acme-api.test *.acme-api.test;\n"
     "    return 301 https://$host$request_uri;\n}\n\n"
     "server {\n    listen 127.0.0.1:443 ssl;\n    server_name acme-api.test www.acme-api.test *.acme-api.test;\n"
     "    root /;\n    http2 on;\n"
     "    ssl_certificate \"" + VALET_HOME + "/Certificates/acme-api.test.crt\";\n"
     "    ssl_certificate_key \"" + VALET_HOME + "/Certificates/acme-api.test.key\";\n"
     "    location ~ [^/]\\.php(/|$) {\n        fastcgi_pass \"unix:" + VALET_HOME + "/valet.sock\";\n    }\n}\n")
# The isolated site: `valet isolate php@8.1` points it at that version's socket.
text(VALET_HOME + "/Nginx/legacy-crm.test",
     "# ISOLATED_PHP_VERSION=php@8.1\n"
     "server {\n    listen 127.0.0.1:80;\n    server_name legacy-crm.test www.legacy-crm.test *.legacy-crm.test;\n"
     "    root /;\n    charset utf-8;\n"
     "    location ~ [^/]\\.php(/|$) {\n        fastcgi_pass \"unix:" + VALET_HOME + "/valet81.sock\";\n    }\n}\n")
# A proxy to a front-end dev server.
text(VALET_HOME + "/Nginx/vite.test",
     "# valet stub: proxy.valet.conf\n"
     "server {\n    listen 127.0.0.1:80;\n    server_name vite.test www.vite.test *.vite.test;\n"
     "    location / {\n        proxy_pass http://127.0.0.1:5173;\n        proxy_set_header Host $host;\n    }\n}\n")


def kept_certificates():
    """The certificates the document already holds (in its files and in its answers' writes), so
    that running this again changes only what the tables changed."""
    kept = {}

    def walk(value):
        if isinstance(value, dict):
            path = value.get("path", "")
            if value.get("type") == "writeFile" and path.endswith(".crt"):
                kept[os.path.basename(path)[:-4]] = value.get("content", "")
            for child in value.values():
                walk(child)
        elif isinstance(value, list):
            for child in value:
                walk(child)

    if os.path.exists(OUTPUT):
        with open(OUTPUT) as existing:
            try:
                old = json.load(existing)
            except ValueError:
                return kept
        walk(old.get("shellOutput", {}))
        for path, entry in old.get("filesystem", {}).items():
            if path.endswith(".crt") and isinstance(entry, dict):
                kept[os.path.basename(path)[:-4]] = entry.get("content", "")
    return kept


KEPT_CERTIFICATES = kept_certificates()


def certificate(domain="acme-api.test"):
    """The certificate of a domain already in the document, else a new self-signed one like
    Valet's (no key is kept)."""
    if KEPT_CERTIFICATES.get(domain, "").startswith("-----BEGIN CERTIFICATE-----"):
        return KEPT_CERTIFICATES[domain]
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                        "-keyout", os.path.join(scratch, "key.pem"), "-out", os.path.join(scratch, "crt.pem"),
                        "-subj", "/O=Laravel Valet/OU=Laravel Valet/CN=" + domain,
                        "-addext", "subjectAltName=DNS:" + domain + ",DNS:*." + domain],
                       check=True, capture_output=True)
        with open(os.path.join(scratch, "crt.pem")) as pem:
            KEPT_CERTIFICATES[domain] = pem.read()
            return KEPT_CERTIFICATES[domain]


text(VALET_HOME + "/Certificates/acme-api.test.crt", certificate())
text(VALET_HOME + "/Certificates/acme-api.test.key", "-----BEGIN PRIVATE KEY-----\n(kept out of the demo)\n"
     "-----END PRIVATE KEY-----\n")

# ---- what Valet's own commands leave behind

VALET = quoted(BIN + "/valet")
# A project that is not served yet, for trying `valet link`.
text(HOME + "/Projects/new-app/composer.json", json.dumps(
    {"name": "acme/new-app", "type": "project", "require": {"php": "^8.3", "laravel/framework": "^12.0"}},
    indent=4) + "\n")
text(HOME + "/Projects/new-app/artisan", "#!/usr/bin/env php\n<?php\n")
text(HOME + "/Projects/new-app/public/index.php", "<?php\n\nrequire __DIR__.'/../vendor/autoload.php';\n")

SITES = {  # name -> (folder, linked, secured, isolated version)
    "acme-api": (HOME + "/Projects/acme-api", True, True, None),
    "karstwell-docs": (HOME + "/Projects/karstwell-docs", True, False, None),
    "new-app": (HOME + "/Projects/new-app", False, False, None),
    "blog": (HOME + "/Sites/blog", False, False, None),
    "legacy-crm": (HOME + "/Sites/legacy-crm", False, False, "8.1"),
    "shop": (HOME + "/Sites/shop", False, False, None),
}


def site_conf(name, secured, isolated):
    domain = name + ".test"
    socket = VALET_HOME + ("/valet" + isolated.replace(".", "") + ".sock" if isolated else "/valet.sock")
    head = "# ISOLATED_PHP_VERSION=php@" + isolated + "\n" if isolated else ""
    php = ("    location ~ [^/]\\.php(/|$) {\n        fastcgi_pass \"unix:" + socket + "\";\n    }\n")
    names = "server_name " + domain + " www." + domain + " *." + domain + ";\n"
    if not secured:
        return head + "server {\n    listen 127.0.0.1:80;\n    " + names + "    root /;\n    charset utf-8;\n" + php + "}\n"
    return (head + "server {\n    listen 127.0.0.1:80;\n    " + names + "    return 301 https://$host$request_uri;\n}\n\n"
            "server {\n    listen 127.0.0.1:443 ssl;\n    " + names + "    root /;\n    http2 on;\n"
            "    ssl_certificate \"" + VALET_HOME + "/Certificates/" + domain + ".crt\";\n"
            "    ssl_certificate_key \"" + VALET_HOME + "/Certificates/" + domain + ".key\";\n" + php + "}\n")


def key_text(domain):
    return "-----BEGIN PRIVATE KEY-----\n(the key of " + domain + ", kept out of the demo)\n-----END PRIVATE KEY-----\n"


def securing(domain, conf):
    return [write(VALET_HOME + "/Certificates/" + domain + ".crt", certificate(domain)),
            write(VALET_HOME + "/Certificates/" + domain + ".key", key_text(domain)),
            write(VALET_HOME + "/Nginx/" + domain, conf)]


def unsecuring(domain):
    return [remove(VALET_HOME + "/Certificates/" + domain + ".crt"),
            remove(VALET_HOME + "/Certificates/" + domain + ".key")]


VALET_LINKS = ("+----------------+-----+----------------------------+-----------------------------------+\n"
               "| Site           | SSL | URL                        | Path                              |\n"
               "+----------------+-----+----------------------------+-----------------------------------+\n"
               "| acme-api       |  X  | https://acme-api.test      | ~/Projects/acme-api               |\n"
               "| karstwell-docs |     | http://karstwell-docs.test | ~/Projects/karstwell-docs         |\n"
               "+----------------+-----+----------------------------+-----------------------------------+\n")

for name, (folder_path, linked, secured, isolated) in SITES.items():
    domain = name + ".test"
    if folder_path.startswith(HOME + "/Projects/"):
        scripted("cd " + quoted(folder_path) + " && " + VALET + " link " + quoted(name) + " && valet links",
                 "A [" + name + "] symbolic link has been created in [" + VALET_HOME + "/Sites/" + name + "].\n"
                 + VALET_LINKS, transactions=[symlink(VALET_HOME + "/Sites/" + name, folder_path)])
        scripted("valet unlink " + quoted(name), "The [" + name + "] symbolic link has been removed.\n",
                 transactions=[remove(VALET_HOME + "/Sites/" + name)])
    scripted("sudo -n " + VALET + " secure " + quoted(name) + " && exit",
             "Restarting nginx...\nThe [" + domain + "] site has been secured with a fresh TLS certificate.\n",
             transactions=securing(domain, site_conf(name, True, isolated)))
    scripted("sudo -n " + VALET + " unsecure " + quoted(name) + " && exit",
             "Restarting nginx...\nThe [" + domain + "] site will now serve traffic over HTTP.\n",
             transactions=unsecuring(domain) + ([write(VALET_HOME + "/Nginx/" + domain, site_conf(name, False, isolated))]
                                                if isolated else [remove(VALET_HOME + "/Nginx/" + domain)]))
    for version, (_, formula, _, _, _) in PHP.items():
        scripted("sudo -n " + VALET + " isolate " + quoted("php@" + version) + " --site " + quoted(name),
                 "Stopping " + formula + "...\nInstalling and configuring " + formula + "...\n"
                 "The site [" + domain + "] is now using php@" + version + ".\n",
                 transactions=[write(VALET_HOME + "/Nginx/" + domain, site_conf(name, secured, version))])
    scripted("sudo -n " + VALET + " unisolate --site " + quoted(name),
             "The site [" + domain + "] is now using the default PHP version.\n",
             transactions=[write(VALET_HOME + "/Nginx/" + domain, site_conf(name, secured, None))] if secured
             else [remove(VALET_HOME + "/Nginx/" + domain)])


def proxy_conf(domain, target, secured):
    names = "server_name " + domain + " www." + domain + " *." + domain + ";\n"
    location = ("    location / {\n        proxy_pass " + target + ";\n        proxy_set_header Host $host;\n    }\n")
    if not secured:
        return "# valet stub: proxy.valet.conf\nserver {\n    listen 127.0.0.1:80;\n    " + names + location + "}\n"
    return ("# valet stub: secure.proxy.valet.conf\nserver {\n    listen 127.0.0.1:80;\n    " + names
            + "    return 301 https://$host$request_uri;\n}\n\nserver {\n    listen 127.0.0.1:443 ssl;\n    " + names
            + "    ssl_certificate \"" + VALET_HOME + "/Certificates/" + domain + ".crt\";\n"
            "    ssl_certificate_key \"" + VALET_HOME + "/Certificates/" + domain + ".key\";\n" + location + "}\n")


PROXIES = {"vite": "http://127.0.0.1:5173", "api": "http://127.0.0.1:8000"}
for name, target in PROXIES.items():
    domain = name + ".test"
    for secure in [False, True]:
        line = VALET + " proxy " + quoted(name) + " " + quoted(target) + (" --secure" if secure else "")
        changes = securing(domain, proxy_conf(domain, target, True)) if secure else \
            unsecuring(domain) + [write(VALET_HOME + "/Nginx/" + domain, proxy_conf(domain, target, False))]
        scripted(line, "Restarting nginx...\nValet will now proxy [" + ("https" if secure else "http") + "://" + domain
                 + "] traffic to [" + target + "].\n", transactions=changes)
    for line in ["valet unproxy " + quoted(name), VALET + " unproxy " + quoted(name)]:
        scripted(line, "Restarting nginx...\nValet will no longer proxy [https://" + domain + "].\n",
                 transactions=[remove(VALET_HOME + "/Nginx/" + domain)] + unsecuring(domain))
# The extension manager: installing and removing an extension formula of the extensions tap, with
# Homebrew's progress, leaves or takes away its receipt and the conf.d file the formula writes.
EXTENSION_EXPORTS = ("export HOMEBREW_NO_INSTALL_UPGRADE=true; export HOMEBREW_NO_INSTALL_CLEANUP=true; "
                     "export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_ASK=true; ")
for version in ["8.4", "8.3"]:
    api = PHP[version][3]
    for name in ["apcu", "igbinary", "imagick", "mailparse", "redis", "swoole", "xdebug"]:
        formula = name + "@" + version
        ini = ETC + "/php/" + version + "/conf.d/20-" + name + ".ini"
        kind = "zend_extension" if name == "xdebug" else "extension"
        progress = ["==> Fetching mirelkin/extensions/" + formula + "\n",
                    "==> Installing " + formula + " from mirelkin/extensions\n",
                    "==> Pouring " + formula + "--1.0.arm64_sequoia.bottle.tar.gz\n",
                    "🍺  " + CELLAR + "/" + formula + "/1.0: 9 files, 1.1MB\n"]
        # PHP lists the new file among those it parses (one install at a time is followed).
        listed = ini_files(version)
        with_file = listed[:1] + sorted(listed[1:] + [ini])
        listings = [install_answer(ini_listing_line(OPT + "/php@" + version + "/bin/php"), batch("\n".join(with_file) + "\n"))]
        undo = [install_answer(ini_listing_line(OPT + "/php@" + version + "/bin/php"), batch("\n".join(listed) + "\n"))]
        if version == LINKED:
            listings.append(install_answer(ini_listing_line(BIN + "/php"), batch("\n".join(with_file) + "\n")))
            undo.append(install_answer(ini_listing_line(BIN + "/php"), batch("\n".join(listed) + "\n")))
        shell[EXTENSION_EXPORTS + quoted(BIN + "/brew") + " install " + quoted(formula) + " --force"] = {
            "items": [{"delay": 0.4, "output": piece, "stream": {"stdOut": {}}} for piece in progress],
            "transactions": listings + [write(OPT + "/" + formula + "/INSTALL_RECEIPT.json", "{}\n"),
                             write(PREFIX + "/lib/php/pecl/" + api + "/" + name + ".so", "(a PHP extension)\n"),
                             write(ini, "[" + name + "]\n" + kind + "=\"" + PREFIX + "/lib/php/pecl/" + api + "/"
                                   + name + ".so\"\n")]}
        scripted(EXTENSION_EXPORTS + quoted(BIN + "/brew") + " remove " + quoted(formula) + " --force --ignore-dependencies",
                 "Uninstalling " + CELLAR + "/" + formula + "/1.0... (9 files, 1.1MB)\n",
                 transactions=[remove(OPT + "/" + formula + "/INSTALL_RECEIPT.json"), remove(ini)] + undo)

# The version manager: removing a version takes its keg and opt link away (its configuration
# stays, as Homebrew leaves it); installing it again pours its keg from the demo's bottle folder.
BOTTLES = "/private/var/db/karstwell-demo/bottles"
VERSION_EXPORTS = ("export HOMEBREW_DOWNLOAD_CONCURRENCY=auto; export HOMEBREW_NO_INSTALL_UPGRADE=true; "
                   "export HOMEBREW_NO_INSTALL_CLEANUP=true; export HOMEBREW_NO_ASK=true; ")


def pouring(paths, source):
    changes = []
    for path in sorted(paths):
        entry = source[path]
        kind = next(iter(entry["type"]))
        if kind == "directory":
            changes.append({"type": "createDirectory", "path": path})
        elif kind == "symlink":
            changes.append(symlink(path, entry["content"]))
        elif kind == "text":
            changes.append(write(path, entry["content"]))
        else:
            files[BOTTLES + path] = dict(entry)
            changes.append({"type": "createDirectory", "path": os.path.dirname(path)})
            changes.append({"type": "move", "from": BOTTLES + path, "to": path})
    return changes


def bottling(paths, source):
    """What removing a keg gives back to the bottle folder: the entries pouring moved out of it, so
    that installing the version again pours them once more. A bottle still full refuses the move."""
    return [{"type": "move", "from": path, "to": BOTTLES + path} for path in sorted(paths)
            if next(iter(source[path]["type"])) not in ("directory", "symlink", "text")]


for version in [v for v in PHP if v != LINKED]:
    full, formula = PHP[version][0], PHP[version][1]
    keg_root = CELLAR + "/" + formula
    config = ETC + "/php/" + version
    kept = {p: dict(e) for p, e in files.items() if p == keg_root or p.startswith(keg_root + "/")
            # A version never installed gets its configuration with the install, as Homebrew writes it.
            or (version in NOT_INSTALLED and p.startswith(config + "/"))}
    kept[OPT + "/" + formula] = files[OPT + "/" + formula]
    # Homebrew's list of installed formulae follows (one install or removal at a time is followed).
    scripted(VERSION_EXPORTS + quoted(BIN + "/brew") + " remove " + quoted("mirelkin/php/" + formula) + " --force --ignore-dependencies",
             "Uninstalling " + keg_root + "/" + full + "... (530 files, 84.5MB)\n",
             # The keg's executables go back to the bottle folder, so that it can be installed again.
             transactions=bottling([p for p in kept if p != keg_root], kept) + [remove(OPT + "/" + formula), remove(keg_root)]
             + formula_listing([f for f in FORMULAE if f != formula]))
    shell[VERSION_EXPORTS + quoted(BIN + "/brew") + " install " + quoted("mirelkin/php/" + formula) + " --force"] = {
        "items": [{"delay": 0.5, "output": piece, "stream": {"stdOut": {}}} for piece in [
            "==> Fetching mirelkin/php/" + formula + "\n", "==> Installing " + formula + " from mirelkin/php\n",
            "==> Pouring " + formula + "--" + full + ".arm64_sequoia.bottle.tar.gz\n",
            "🍺  " + keg_root + "/" + full + ": 530 files, 84.5MB\n"]],
        "transactions": pouring([p for p in kept if p != keg_root], kept)
        + formula_listing(set(FORMULAE) | {formula})}

# What is not installed yet is only in the bottle folder (the install above pours it).
for version in NOT_INSTALLED:
    formula = PHP[version][1]
    for path in [p for p in files if p == CELLAR + "/" + formula or p.startswith(CELLAR + "/" + formula + "/")
                 or p == OPT + "/" + formula or p == OPT + "/php@" + version
                 or p.startswith(ETC + "/php/" + version + "/")]:
        del files[path]

# Homebrew is up to date on this Mac: its list of outdated formulae is empty.
answer(quoted(BIN + "/brew") + " update >/dev/null && " + quoted(BIN + "/brew") + " outdated --json --formulae",
       json.dumps({"formulae": [], "casks": []}) + "\n")

# The taps the extension manager makes sure of first: already there, so Homebrew says nothing.
for tap in ["mirelkin/php", "mirelkin/extensions"]:
    answer("brew tap " + tap)

# The Composer window's global update, streamed as Composer prints it.
shell[BIN + "/composer global update"] = {
    "items": [{"delay": 0.3, "output": piece, "stream": {"stdErr": {}}} for piece in [
        "Changed current directory to " + HOME + "/.composer\n", "Loading composer repositories with package information\n",
        "Updating dependencies\n", "Nothing to modify in lock file\n", "Installing dependencies from lock file (including require-dev)\n",
        "Nothing to install, update or remove\n", "Generating autoload files\n"]],
    "transactions": []}

for line in ["valet links"]:
    answer(line, VALET_LINKS)
for line in ["valet diagnose"]:
    answer(line, "Running diagnostics... (this may take a while)\n\n"
                 "sw_vers\nProductName:\t\tmacOS\nProductVersion:\t\t15.3.2\n\n"
                 "valet --version\nLaravel Valet " + VALET_VERSION + "\n\n"
                 "cat ~/.config/valet/config.json\n{\n    \"tld\": \"test\",\n    \"loopback\": \"127.0.0.1\"\n}\n\n"
                 "brew services list\ndnsmasq started root\nnginx   started root\nphp     started root\n\n"
                 "Diagnostics complete. (This is the demo machine: nothing was copied to the clipboard.)\n")

# The sudoers fragments `valet trust` writes, as the start-up checks read them: `cat` delivers
# what the files hold when it is asked (nothing once they are gone).
SUDOERS = "/private/etc/sudoers.d"
SUDOERS_FILES = {
    SUDOERS + "/brew": "Cmnd_Alias BREW = " + BIN + "/brew *\n%admin ALL=(root) NOPASSWD:SETENV: BREW\n",
    SUDOERS + "/valet": "Cmnd_Alias VALET = " + BIN + "/valet *\n%admin ALL=(root) NOPASSWD:SETENV: VALET\n",
}
for path, content in SUDOERS_FILES.items():
    text(path, content, read_only=True)
    from_files("cat " + path, [("file", path)])


def as_administrator(valet, commands):
    """A root script of Valet's commands as the program writes it: HOME and a PATH of the system's
    folders and Homebrew's exported, then each command of the quoted executable."""
    return " && ".join(["export HOME=" + quoted(HOME),
                        "export PATH=" + quoted("/usr/bin:/bin:/usr/sbin:/sbin:" + BIN)]
                       + [quoted(valet) + " " + command for command in commands])


# `valet trust` as root (the start-up repair of a missing or wrong fragment) writes both again.
TRUSTED = "Sudoers entries have been added for Brew and Valet.\n"


def trusting():
    return [step for path, content in SUDOERS_FILES.items() for step in (remove(path), write(path, content))]


scripted(as_administrator(BIN + "/valet", ["trust"]), TRUSTED, transactions=trusting())
answer("which node", "", "")

# ---- what the start-up checks and the launch steps run (paths quoted as the program writes them)

answer("ls " + quoted(OPT) + " | grep php", "php\nphp@8.1\nphp@8.2\nphp@8.3\nphp@8.4\n")
answer("/usr/bin/xcode-select -p", "/Library/Developer/CommandLineTools\n")

# ---- the user's own folders

folder(HOME + "/.config/karstwell")
answer("mkdir -p ~/.config/karstwell")
text(HOME + "/.zshrc",
     "# Homebrew\n"
     "eval \"$(/opt/homebrew/bin/brew shellenv)\"\n\n"
     "# Composer's global tools, Valet among them\n"
     "export PATH=\"$HOME/.composer/vendor/bin:$PATH\"\n")
folder(HOME + "/Library/LaunchAgents")

# ---- the web service

CASK = ("cask 'karstwell' do\n"
        "  version '1.0.0_1'\n"
        "  sha256 '5f70bf18a086007016e948b04aed3b82103a36bea41755b6cddfaf10ace3c6ef'\n"
        "  url 'https://github.com/orlundt/karstwell/releases/download/v1.0.0/Karstwell.zip'\n"
        "  name 'Karstwell'\n"
        "  homepage 'https://karstwell.orlundt.com'\n"
        "  app 'Karstwell.app'\n"
        "end\n")


# Packagist's releases of Valet: the installed one is the newest.
PACKAGIST_VALET = json.dumps({"packages": {"laravel/valet": [
    {"name": "laravel/valet", "version": "v" + VALET_VERSION, "version_normalized": VALET_VERSION + ".0"},
    {"name": "laravel/valet", "version": "v4.8.0", "version_normalized": "4.8.0.0"},
    {"name": "laravel/valet", "version": "v4.7.1", "version_normalized": "4.7.1.0"},
]}, "minified": "composer/2.0"}, indent=2)


def response(body, content_type):
    import base64
    return {"statusCode": 200, "headers": {"Content-Type": content_type},
            "data": base64.b64encode(body.encode()).decode(), "requestDuration": 0.2}


document = {
    "architecture": "arm64",
    "configuredShell": "/bin/zsh",
    "shellPath": BIN + ":" + PREFIX + "/sbin:" + HOME + "/.composer/vendor/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
    "filesystem": files,
    "shellOutput": shell,
    "commandOutput": commands,
    "allowsDelayedShellCommands": False,
    "preferenceOverrides": [],
    "internalStatsOverrides": {"times_launched": 3, "times_switched_versions": 12},
    "enabledFeatures": [],
    "apiGetResponses": ["https://api.karstwell.orlundt.com/api/v1/update-check", response(CASK, "text/plain"),
                        "https://repo.packagist.org/p2/laravel/valet.json", response(PACKAGIST_VALET, "application/json")],
    "apiPostResponses": [],
}

def without_php():
    """The first launch on this Mac before PHP, Composer and Valet were installed."""
    def php_related(path):
        name = path[len(PREFIX) + 1:] if path.startswith(PREFIX + "/") else ""
        parts = name.split("/")
        return (len(parts) >= 2 and parts[0] in ("bin", "opt", "Cellar", "etc", "sbin")
                and (parts[1].startswith("php") or parts[1] in ("composer", "valet", "pecl", "pear")))
    full_files = dict(files)
    full_shell = dict(shell)
    for path in [p for p in files if php_related(p) or p.startswith(VALET_HOME) or p.startswith(HOME + "/.composer")
                 or p.startswith(HOME + "/.config/karstwell") or p.startswith(SUDOERS + "/")]:
        del files[path]
    for line in [l for l in shell if "grep php" in l or l.startswith(BIN + "/php") or l.startswith(quoted(BIN + "/php"))]:
        del shell[line]
    # Homebrew's opt folder holds no PHP yet: the listing finds nothing.
    answer("ls " + quoted(OPT) + " | grep php")

    # What installing leaves is what the Mac with PHP has: each entry comes back as it is there.
    # Executables are poured from a bottle folder of the demo (a move keeps them executable).
    others = [v for v in PHP if v != LINKED]

    def restoring(paths):
        return pouring(paths, full_files)

    def of_other_version(path):
        return any(("php@" + v) in path or ("/php/" + v) in path for v in others)

    removed = [p for p in full_files if p not in files]
    valet_part = [p for p in removed if p.startswith(VALET_HOME) or p.startswith(HOME + "/.composer")
                  or p == BIN + "/valet"]
    php_part = [p for p in removed if p not in valet_part and not p.startswith(HOME + "/.config/karstwell")
                and not p.startswith(SUDOERS + "/") and not of_other_version(p)]
    php_answers = []
    for line, answer_batch in full_shell.items():
        if (line in shell and "grep php" not in line) or any(("php@" + v) in line for v in others):
            continue
        if "grep php" in line:
            answer_batch = batch("php\nphp@" + LINKED + "\n")
        php_answers.append(install_answer(line, answer_batch))

    def streamed(lines):
        return [{"delay": 0.3, "output": text_line, "stream": {"stdOut": {}}} for text_line in lines]

    brew = quoted(BIN + "/brew")
    for tap in ["mirelkin/php", "mirelkin/extensions"]:
        shell[brew + " tap " + tap] = {"items": streamed(["==> Tapping " + tap + "\n",
                                                          "Tapped 12 formulae (40 files, 1.2MB).\n"]),
                                       "transactions": []}
    full, formula = PHP[LINKED][0], PHP[LINKED][1]
    shell[brew + " install mirelkin/php/php && " + brew + " install composer"] = {
        "items": streamed(["==> Fetching mirelkin/php/php\n", "==> Installing php from mirelkin/php\n",
                           "==> Pouring php--" + full + ".arm64_sequoia.bottle.tar.gz\n",
                           "🍺  " + CELLAR + "/" + formula + "/" + full + ": 530 files, 84.5MB\n",
                           "==> Installing composer\n", "🍺  " + CELLAR + "/composer/2.8.6: 16 files, 3.1MB\n"]),
        "transactions": restoring(php_part) + php_answers}
    shell[quoted(BIN + "/composer") + " global require laravel/valet"] = {
        "items": streamed(["Changed current directory to " + HOME + "/.composer\n",
                           "./composer.json has been created\n", "Running composer update laravel/valet\n",
                           "  - Installing laravel/valet (v" + VALET_VERSION + "): Extracting archive\n",
                           "Generating autoload files\n"]),
        "transactions": restoring([p for p in valet_part if p.startswith(HOME + "/.composer")])}
    shell[brew + " install dnsmasq nginx"] = {
        "items": streamed(["Warning: dnsmasq 2.90 is already installed and up-to-date.\n",
                           "Warning: nginx 1.27.4 is already installed and up-to-date.\n"]),
        "transactions": []}
    # Valet's install and trust, in the one root script the wizard asks the administrator for:
    # Valet's configuration, its sockets and the link in Homebrew's bin appear, and the sudoers
    # fragments the start-up checks look for are written.
    valet = HOME + "/.composer/vendor/bin/valet"
    shell[as_administrator(valet, ["install", "trust"])] = {
        "items": streamed(["Stopping nginx...\n", "Installing nginx configuration...\n",
                           "Installing nginx directory...\n", "Updating PHP configuration for php...\n",
                           "Restarting php...\n", "Installing dnsmasq...\n", "Restarting nginx...\n",
                           "\nValet installed successfully!\n", TRUSTED]),
        "transactions": restoring([p for p in valet_part if not p.startswith(HOME + "/.composer")
                                   and not any(p.startswith(VALET_HOME + "/" + d + "/") for d in ("Nginx", "Certificates", "Sites"))
                                   and not any(p.endswith("/valet" + v.replace(".", "") + ".sock") for v in others)])
                        + trusting()}
    document["internalStatsOverrides"] = {"times_launched": 0, "times_switched_versions": 0}


arguments = [a for a in sys.argv[1:] if a != "--without-php"]
if "--without-php" in sys.argv[1:]:
    without_php()
    OUTPUT = os.path.join(ROOT, "Karstwell", "resources", "demo-machine-without-php.json")
target = arguments[0] if arguments else OUTPUT
with open(target, "w") as out:
    json.dump(document, out, indent=2, sort_keys=True, ensure_ascii=False)
    out.write("\n")
print("Wrote " + target + " (" + str(len(files)) + " entries, " + str(len(shell)) + " shell lines, "
      + str(len(commands)) + " commands)")
