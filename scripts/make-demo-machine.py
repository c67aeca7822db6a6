#!/usr/bin/env python3
"""Writes Karstwell/resources/demo-machine.json: a working Mac for running Karstwell against the
in-memory doubles (a computer without Homebrew, a demonstration, a test).

The machine: Apple silicon, Homebrew 4 in /opt/homebrew, PHP 8.4 linked (the plain `php` formula)
with 8.3, 8.2 and 8.1 installed, php, nginx and dnsmasq running as services, Laravel Valet 4 with
linked, parked, secured and isolated sites. Run it again after changing the tables below; the
site certificate already in the document is kept, so the output only changes where you did.

Usage: scripts/make-demo-machine.py [output.json]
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
}
LINKED = "8.4"
# What each version's php-memory-limits.ini sets; PHP loads it last, so these are the limits in force.
LIMITS = {
    "8.4": ("512M", "128M", "128M"),
    "8.3": ("512M", "64M", "64M"),
    "8.2": ("256M", "32M", "32M"),
    "8.1": ("-1", "16M", "16M"),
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


def command(path, arguments, output):
    # The double's key: the path, one space, the arguments joined by spaces.
    commands[path + " " + " ".join(arguments)] = output


def quoted(word):
    return "'" + word.replace("'", "'\\''") + "'"


def brew_lines(arguments):
    """The same Homebrew line with the executable quoted (as the program writes it) and plain."""
    return [quoted(BIN + "/brew") + " " + arguments, BIN + "/brew " + arguments]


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
for version in ["8.4", "8.3", "8.2", "8.1"]:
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
answer("brew --version", "Homebrew " + HOMEBREW_VERSION + "\n")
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

    # What the versioned tools answer.
    opt_bin = OPT + "/php@" + version + "/bin"
    command(opt_bin + "/php-config", ["--version"], full + "\n")
    command(opt_bin + "/php", ["-v"], php_v(version))
    command(opt_bin + "/php", ["--ini"], php_ini_report(version))
    answer(ini_listing_line(opt_bin + "/php"), "\n".join(ini_files(version)) + "\n")
    answer(opt_bin + "/php -v", php_v(version))

# The plain php formula and the linked version in the bin folder.
linked_full, linked_formula = PHP[LINKED][0], PHP[LINKED][1]
for tool in ["php", "php-config", "php-cgi", "phpize", "phpdbg", "pear", "pecl"]:
    link(BIN + "/" + tool, "../Cellar/" + linked_formula + "/" + linked_full + "/bin/" + tool)
link(PREFIX + "/sbin/php-fpm", "../Cellar/" + linked_formula + "/" + linked_full + "/sbin/php-fpm")
command(OPT + "/php/bin/php-config", ["--version"], linked_full + "\n")
command(OPT + "/php/bin/php", ["-v"], php_v(LINKED))
command(BIN + "/php-config", ["--version"], linked_full + "\n")
command(BIN + "/php", ["-v"], php_v(LINKED))
command(BIN + "/php", ["--ini"], php_ini_report(LINKED))
for key, value in zip(["memory_limit", "upload_max_filesize", "post_max_size"], LIMITS[LINKED]):
    # The key travels as an argument of a fixed statement; the plain statement form is answered too.
    command(BIN + "/php", ["-r", "echo ini_get($argv[1]);", "--", key], value)
    command(BIN + "/php", ["-r", "echo ini_get('" + key + "');"], value)
    # The limits editor's form: start-up messages go to standard error, away from the value.
    command(BIN + "/php", ["-d", "display_startup_errors=0", "-d", "display_errors=stderr", "-r",
                           "echo ini_get($argv[1]);", "--", key], value)
answer(ini_listing_line(BIN + "/php"), "\n".join(ini_files(LINKED)) + "\n")
answer(BIN + "/php -v", php_v(LINKED))
answer("php -v", php_v(LINKED))
answer("php --ini", php_ini_report(LINKED))
answer("php-config --version", linked_full + "\n")
answer("ls " + OPT + " | grep php", "php\nphp@8.1\nphp@8.2\nphp@8.3\nphp@8.4\n")


def brew_info(full_name):
    full, _, _, _, _ = PHP[LINKED]
    package = {
        "name": "php",
        "full_name": full_name,
        "tap": "mirelkin/php" if "/" in full_name else "homebrew/core",
        "oldnames": [],
        "aliases": ["php@" + LINKED],
        "versioned_formulae": ["php@8.3", "php@8.2", "php@8.1"],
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
for line in brew_lines("info " + quoted("php") + " --json"):
    answer(line, brew_info("php"))
answer("brew info php --json", brew_info("php"))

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
]
USER_SERVICES = [service("redis", True, "user", 902, 0)]
root_json = json.dumps(ROOT_SERVICES, indent=2) + "\n"
user_json = json.dumps(USER_SERVICES, indent=2) + "\n"
for line in brew_lines("services info --all --json"):
    answer("sudo " + line, root_json)
    answer(line, user_json)
watched = ["dnsmasq", "nginx", "php", "php@8.1", "php@8.2", "php@8.3"]
full_names = ["dnsmasq", "nginx", "mirelkin/php/php", "mirelkin/php/php@8.1", "mirelkin/php/php@8.2",
              "mirelkin/php/php@8.3"]
for line in brew_lines("list --formula --full-name " + " ".join(quoted(n) for n in watched)):
    answer(line, "\n".join(full_names) + "\n")
for line in brew_lines("services info " + " ".join(quoted(n) for n in full_names) + " --json"):
    answer("sudo " + line, root_json)
for line in brew_lines("list --formula --full-name " + quoted("redis")):
    answer(line, "redis\n")
for line in brew_lines("services info " + quoted("redis") + " --json"):
    answer(line, user_json)
for line in brew_lines("services info dnsmasq --json") + brew_lines("services info " + quoted("dnsmasq") + " --json"):
    answer("sudo " + line, json.dumps([ROOT_SERVICES[0]], indent=2) + "\n")
services_list = [{"name": s["name"], "status": s["status"], "user": s["user"], "file": s["file"],
                  "exit_code": s["exit_code"]} for s in ROOT_SERVICES + USER_SERVICES]
for line in brew_lines("services list --json"):
    answer(line, json.dumps(services_list, indent=2) + "\n")
    answer("sudo " + line, json.dumps(services_list, indent=2) + "\n")
answer("brew services list --json", json.dumps(services_list, indent=2) + "\n")

# ---- Laravel Valet

VALET_PACKAGE = HOME + "/.composer/vendor/laravel/valet"
binary(VALET_PACKAGE + "/valet")
link(HOME + "/.composer/vendor/bin/valet", "../laravel/valet/valet")
link(BIN + "/valet", VALET_PACKAGE + "/valet")
text(HOME + "/.composer/composer.json", json.dumps({"require": {"laravel/valet": "^4.8"}}, indent=4) + "\n")
for line in ["valet --version", BIN + "/valet --version", quoted(BIN + "/valet") + " --version"]:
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


def certificate():
    """The site certificate already in the document, else a new self-signed one (no key is kept)."""
    path = VALET_HOME + "/Certificates/acme-api.test.crt"
    if os.path.exists(OUTPUT):
        with open(OUTPUT) as existing:
            try:
                old = json.load(existing)["filesystem"].get(path)
                if old and old.get("content", "").startswith("-----BEGIN CERTIFICATE-----"):
                    return old["content"]
            except (ValueError, KeyError):
                pass
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                        "-keyout", os.path.join(scratch, "key.pem"), "-out", os.path.join(scratch, "crt.pem"),
                        "-subj", "/O=Laravel Valet/OU=Laravel Valet/CN=acme-api.test",
                        "-addext", "subjectAltName=DNS:acme-api.test,DNS:*.acme-api.test"],
                       check=True, capture_output=True)
        with open(os.path.join(scratch, "crt.pem")) as pem:
            return pem.read()


text(VALET_HOME + "/Certificates/acme-api.test.crt", certificate())

# The sudoers fragments `valet trust` writes, as the start-up checks read them.
SUDOERS_BREW = "Cmnd_Alias BREW = " + BIN + "/brew *\n%admin ALL=(root) NOPASSWD:SETENV: BREW\n"
SUDOERS_VALET = "Cmnd_Alias VALET = " + BIN + "/valet *\n%admin ALL=(root) NOPASSWD:SETENV: VALET\n"
text("/private/etc/sudoers.d/brew", SUDOERS_BREW, read_only=True)
text("/private/etc/sudoers.d/valet", SUDOERS_VALET, read_only=True)
answer("cat /private/etc/sudoers.d/brew", SUDOERS_BREW)
answer("cat /private/etc/sudoers.d/valet", SUDOERS_VALET)
answer("which node", "", "")

# ---- what the start-up checks and the launch steps run (paths quoted as the program writes them)

answer("ls " + quoted(OPT) + " | grep php", "php\nphp@8.1\nphp@8.2\nphp@8.3\nphp@8.4\n")
answer(quoted(BIN + "/php") + " -v", php_v(LINKED))
answer("/usr/bin/xcode-select -p", "/Library/Developer/CommandLineTools\n")
# The services manager at launch: which of its formulae are installed, then the root services.
for line in brew_lines("list --formula --full-name " + " ".join(quoted(n) for n in ["dnsmasq", "nginx", "php"])):
    answer(line, "dnsmasq\nnginx\nmirelkin/php/php\n")
for line in brew_lines("services info --all --json"):
    answer("sudo -n " + line, root_json)
for line in brew_lines("services info " + " ".join(quoted(n) for n in ["dnsmasq", "nginx", "mirelkin/php/php"]) + " --json"):
    answer("sudo -n " + line, root_json)
    answer("sudo " + line, root_json)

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
    "apiGetResponses": ["https://api.karstwell.orlundt.com/api/v1/update-check", response(CASK, "text/plain")],
    "apiPostResponses": [],
}

target = sys.argv[1] if len(sys.argv) > 1 else OUTPUT
with open(target, "w") as out:
    json.dump(document, out, indent=2, sort_keys=True, ensure_ascii=False)
    out.write("\n")
print("Wrote " + target + " (" + str(len(files)) + " entries, " + str(len(shell)) + " shell lines, "
      + str(len(commands)) + " commands)")
