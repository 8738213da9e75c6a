"""A real CalDAV server (Debian's Radicale) on a loopback of the test's own, and the requests a
CalDAV client sends it."""

import base64
import json
import os
import re
import subprocess

from support import PATIENCE, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
HAVE_RADICALE = os.path.exists("/usr/lib/python3/dist-packages/radicale")
SYSTEM_PYTHON = "/usr/bin/python3"  # Radicale is Debian's, for Debian's Python
USER = "me"  # the one user radicale_one_user logs every request in as

CONFIG = """\
[server]
hosts = 127.0.0.1:0
[auth]
{auth}
[rights]
type = owner_only
[storage]
filesystem_folder = {storage}
[web]
type = none
[logging]
level = info
"""
ONE_USER = "type = radicale_one_user"
# One user with a password, asked of every client that comes without one.
HTPASSWD = "type = htpasswd\nhtpasswd_filename = {file}\nhtpasswd_encryption = plain"

# Sends the requests of a JSON list [[method, path, headers, body]] in turn, each on a connection
# of its own, and prints their statuses as a JSON list. Run as a process of its own, so that it
# can run inside a network namespace.
CLIENT = """
import http.client, json, sys
port = int(sys.argv[1])
statuses = []
for method, path, headers, body in json.load(sys.stdin):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request(method, path, body.encode(), headers)
    response = connection.getresponse()
    response.read()
    statuses.append(response.status)
    connection.close()
print(json.dumps(statuses))
"""

# Brings the loopback of the namespace it runs in up, as `ip link set lo up` does (without
# iproute2), then keeps the namespace until its standard input closes.
LOOPBACK_UP = """
import fcntl, socket, struct, sys
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 1
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
    request = struct.pack("16sH14x", b"lo", 0)
    flags = struct.unpack("16sH14x", fcntl.ioctl(control, SIOCGIFFLAGS, request))[1]
    fcntl.ioctl(control, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))
print("up", flush=True)
sys.stdin.read()
"""


class NetworkNamespace:
    """A network namespace with nothing in it but its loopback, up: what runs in it reaches no
    network but the servers started in it. Kept by a process of its own while the test runs;
    prefix is the command prefix that runs a program in it."""

    def __init__(self):
        self.process = subprocess.Popen(["unshare", "-n", SYSTEM_PYTHON, "-c", LOOPBACK_UP],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.process.stdout.readline() != b"up\n":
            self.stop()
            raise RuntimeError("no network namespace with its loopback up")
        self.prefix = ["nsenter", "--net=/proc/%d/ns/net" % self.process.pid]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


class Radicale:
    """Radicale with its storage in folder, on a loopback port it chooses, every request logged
    in as USER, or with password only requests that give USER's password; prefix runs it
    elsewhere (in a NetworkNamespace)."""

    def __init__(self, folder, prefix=(), password=None):
        os.makedirs(folder, exist_ok=True)
        self.prefix = list(prefix)
        self.storage = os.path.join(folder, "storage")
        auth = ONE_USER
        self.headers = {}
        if password is not None:
            users = os.path.join(folder, "users")
            with open(users, "w") as file:
                file.write("%s:%s\n" % (USER, password))
            auth = HTPASSWD.format(file=users)
            credentials = base64.b64encode(("%s:%s" % (USER, password)).encode()).decode()
            self.headers = {"Authorization": "Basic " + credentials}
        config = os.path.join(folder, "config")
        with open(config, "w") as file:
            file.write(CONFIG.format(storage=self.storage, auth=auth))
        self._log = open(os.path.join(folder, "log"), "wb")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
               "LANG": "C.UTF-8", "PYTHONPATH": HERE}
        self.process = subprocess.Popen(
            self.prefix + [SYSTEM_PYTHON, "-m", "radicale", "--config", config],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT, env=env)
        try:
            wait_until(lambda: self._ended() or b"Radicale server ready" in self._read_log(),
                       "Radicale to listen", detail=self.log_tail)
            if self._ended():
                raise AssertionError("Radicale ended: " + self.log_tail())
            # Its own port, as it binds it (3.1 writes the address in brackets).
            self.port = int(re.search(rb"Listening on '\[?127\.0\.0\.1\]?:(\d+)'",
                                      self._read_log()).group(1))
        except BaseException:
            self.stop()
            raise

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def _ended(self):
        return self.process.poll() is not None

    def _read_log(self):
        self._log.flush()
        with open(self._log.name, "rb") as log:
            return log.read()

    def log_tail(self):
        return self._read_log()[-3000:].decode(errors="replace")

    def requests(self, requests):
        """Sends [(method, path, headers, body)] as a client would, with the user's credentials
        when the server has a password; returns their statuses."""
        requests = [(method, path, dict(headers, **self.headers), body)
                    for method, path, headers, body in requests]
        done = subprocess.run(self.prefix + [SYSTEM_PYTHON, "-c", CLIENT, str(self.port)],
                              input=json.dumps(requests).encode(), capture_output=True,
                              timeout=PATIENCE, check=True)
        return json.loads(done.stdout)

    def make_calendar(self, path, name):
        """A calendar collection at path (/me/team/), titled name, for events."""
        body = ('<?xml version="1.0" encoding="utf-8"?>'
                '<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                '<D:set><D:prop><D:displayname>%s</D:displayname>'
                '<C:supported-calendar-component-set><C:comp name="VEVENT"/>'
                '</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>' % name)
        return self.requests([("MKCALENDAR", path, {"Content-Type": "application/xml"}, body)])

    def put(self, path, items):
        """Uploads each (name, iCalendar text) as path + name + ".ics", as a new item."""
        return self.requests([(
            "PUT", path + name + ".ics",
            {"Content-Type": "text/calendar; charset=utf-8", "If-None-Match": "*"}, text)
            for name, text in items])

    def collection(self, path):
        """The folder where Radicale keeps the collection at path."""
        return os.path.join(self.storage, "collection-root", *path.strip("/").split("/"))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()
