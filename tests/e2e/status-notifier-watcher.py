"""A StatusNotifierWatcher for a test's own bus: tray icons register here as with a desktop's
panel. Load with python3 -m dbusmock --session -t <this file> -p '{"record": "<file>"}'; each
registration adds a line "<sender> <item>" to the record file."""

import dbus

BUS_NAME = "org.kde.StatusNotifierWatcher"
MAIN_OBJ = "/StatusNotifierWatcher"
MAIN_IFACE = "org.kde.StatusNotifierWatcher"
SYSTEM_BUS = False

RECORD = None


def load(mock, parameters):
    global RECORD
    RECORD = parameters["record"]
    mock.AddProperties(
        MAIN_IFACE,
        {
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
        },
    )
    mock.AddMethods(MAIN_IFACE, [("RegisterStatusNotifierHost", "s", "", "")])


@dbus.service.method(MAIN_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
def RegisterStatusNotifierItem(self, item, sender=None):
    with open(RECORD, "a", encoding="utf-8") as record:
        record.write(f"{sender} {item}\n")
