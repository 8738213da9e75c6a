"""A stand-in for KDE's wallet on the bus of DBUS_SESSION_BUS_ADDRESS, as kwalletd5 and kwalletd6,
holding one password: what a client that reads a password asks of it, answered.

Usage: kwallet_service.py FOLDER KEY PASSWORD
Prints "ready" once it owns both names; writes each call it receives to standard error (a call it
does not answer among them, for a client that asks more); end of input ends the service.
"""

import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.kde.KWallet"
WALLET = "kdewallet"
HANDLE = 1
PASSWORD_ENTRY = 1  # KWallet::Wallet::Password


class Wallet(dbus.service.Object):
    def __init__(self, bus, path, folder, key, password):
        super().__init__(bus, path)
        self.folder, self.key, self.password = folder, key, password

    def _known(self, handle, folder, key=None):
        return handle == HANDLE and folder == self.folder and key in (None, self.key)

    @dbus.service.method(INTERFACE, out_signature="b")
    def isEnabled(self):
        return True

    @dbus.service.method(INTERFACE, out_signature="s")
    def networkWallet(self):
        return WALLET

    @dbus.service.method(INTERFACE, out_signature="s")
    def localWallet(self):
        return WALLET

    @dbus.service.method(INTERFACE, in_signature="sxs", out_signature="i")
    def open(self, wallet, window, application):
        return HANDLE if wallet == WALLET else -1

    @dbus.service.method(INTERFACE, in_signature="iss", out_signature="b")
    def hasFolder(self, handle, folder, application):
        return self._known(handle, folder)

    @dbus.service.method(INTERFACE, in_signature="isss", out_signature="b")
    def hasEntry(self, handle, folder, key, application):
        return self._known(handle, folder, key)

    @dbus.service.method(INTERFACE, in_signature="isss", out_signature="i")
    def entryType(self, handle, folder, key, application):
        return PASSWORD_ENTRY if self._known(handle, folder, key) else 0

    @dbus.service.method(INTERFACE, in_signature="isss", out_signature="s")
    def readPassword(self, handle, folder, key, application):
        return self.password if self._known(handle, folder, key) else ""


def main():
    folder, key, password = sys.argv[1:4]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def log(connection, message):
        if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            print(message.get_destination(), message.get_member(), *message.get_args_list(),
                  file=sys.stderr, flush=True)
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    bus.add_message_filter(log)
    wallets = [Wallet(bus, "/modules/" + name, folder, key, password)
               for name in ("kwalletd5", "kwalletd6")]
    names = [dbus.service.BusName("org.kde." + name, bus, do_not_queue=True)
             for name in ("kwalletd5", "kwalletd6")]
    loop = GLib.MainLoop()

    def end(source, condition):
        if not sys.stdin.buffer.read1(4096):
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, end)
    print("ready", flush=True)
    loop.run()
    del names, wallets


if __name__ == "__main__":
    main()
