#!/usr/bin/python3
"""A real FTP server on 127.0.0.1 for the upload tests (pyftpdlib).

ftp-server.py ROOT USER PASSWORD PORT_FILE LOG_FILE CONTROL_FILE

Serves ROOT to USER, writes the port it listens on to PORT_FILE and every
command it receives to LOG_FILE (the argument of PASS masked, as servers
log it). Before each upload it reads CONTROL_FILE: "stall" accepts the
upload and then never answers, "full" refuses it as a full disk would,
"noquit" lets it through but never answers the closing QUIT, "norename"
lets it through and refuses the rename; anything else lets it through.
"""
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

root, user, password, port_file, log_file, control_file = sys.argv[1:7]


def control():
    try:
        with open(control_file) as f:
            return f.read().strip()
    except OSError:
        return ""


class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ****" if cmd == "PASS" else line
        with open(log_file, "a") as log:
            log.write(shown + "\n")
        return super().pre_process_command(line, cmd, arg)

    def ftp_STOR(self, file, mode="w"):
        what = control()
        if what == "stall":
            time.sleep(30)
            return
        if what == "full":
            self.respond("552 Requested file action aborted: no space left on device.")
            return
        return super().ftp_STOR(file, mode)

    def ftp_QUIT(self, line):
        if control() == "noquit":
            time.sleep(300)
            return
        return super().ftp_QUIT(line)

    def ftp_RNTO(self, path):
        if control() == "norename":
            self.respond("550 Rename refused.")
            return
        return super().ftp_RNTO(path)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
# A wrong password is answered at once, not after the usual pause.
Handler.auth_failed_timeout = 0.1
server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
