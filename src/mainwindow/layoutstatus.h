#pragma once

// The codes of the main window's state machine (VornixClientMain::updateLayoutStatus).
enum LayoutStatus {
    STATUS_CONNECTING = 1,
    STATUS_CONNECT_TIMEOUT = 2,
    STATUS_CONNECTED = 3,
    STATUS_DISCONNECT = 4,
    STATUS_START_MIRROR = 5,
    STATUS_MIRROR_SUCCESS = 6,
    STATUS_MIRROR_ERROR = 7,
    STATUS_MIRROR_PAUSE = 8,
    STATUS_MIRROR_RESUME = 9,
    STATUS_STOP_MIRROR = 10,
    STATUS_TV_MIRROR = 11,
    STATUS_SUPPORT_MIRROR = 12, // the receiver reports whether it takes casts ("supportMirror")
    STATUS_NETWORK_ERROR = 13,
    STATUS_NETWORK_OK = 14,
    STATUS_REQUEST_DENY = 15,
    STATUS_REQUEST_ALLOW = 16,
    STATUS_REQUEST_TIMEOUT = 17,
    STATUS_CANCEL_REQUEST = 18,
    STATUS_INVITE_CAST = 19,
    STATUS_INVITE_TIMEOUT = 20,
    STATUS_INVITE_CANCEL = 21,
    STATUS_INVITE_ACCEPT = 22,
    STATUS_INVITE_DENY = 23,
    STATUS_MIRROR_AUTH_CHANGED = 24,
    STATUS_TV_MIRROR_AUTH_CHANGED = 25,
    STATUS_FULLSCREEN_AUTH_CHANGED = 26,
    STATUS_FULLSCREEN_CHANGED = 27,
    STATUS_CLIENT_NAME_CHANGED = 28,
    STATUS_SERVER_NAME_CHANGED = 29,
    STATUS_REQUEST_FULLSCREEN = 30,
    STATUS_CANCEL_FULLSCREEN = 31,
    STATUS_RECONNECT_MIRROR = 32,
    STATUS_SHOW_LOADING = 33,
    STATUS_START_MIRROR_BY_RECEIVER = 34,
    STATUS_STOP_MIRROR_BY_RECEIVER = 35,
    STATUS_STOP_MIRROR_HOTKEY = 36,
    STATUS_TV_MIRROR_ENABLE_CHANGED = 37,
    STATUS_EXIT = 38,
    STATUS_SHARE_FILE = 39,
    STATUS_RECEIVER_FILE = 40,
    STATUS_MODE_CHANGE = 41,
};

// What a command line, a second start or a desktop shortcut asks for once its
// receiver is connected.
enum PendingStartCommand {
    PendingNone = 0,
    PendingShareScreen = 1,
    PendingTvMirror = 2,
    PendingShareExtendScreen = 3,
    PendingShareApp = 4,
    PendingShareFile = 5,
    PendingByomCamera = 6,
};
