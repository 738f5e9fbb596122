#pragma once

// What Messenger::signalCmd reports: one code for each kind of receiver report on the
// JSON control channel, and for the channel's own events. The signal carries the code
// as a short; the overload used says whether a value (short) or a text follows.
// Most are named after the receiver's key that gives them.
enum class MessengerCmdCode : short {
    ReplyClientInfo = 0,           // (code) the receiver took the client info: the channel is up
    DisconnectClient = 1,          // (code) the receiver disconnects the client
    CastMode = 2,                  // (code, value)
    MirrorMode = 3,                // (code, value)
    MultiScreen = 4,               // (code, value)
    CastState = 5,                 // (code, value)
    ReplyCastRequest = 6,          // (code, value) 1 allowed, 0 refused, 2 timed out
    InviteCast = 7,                // (code, text) the inviting receiver's name
    CancelCastInvite = 8,          // (code) the invitation was withdrawn
    DeviceName = 9,                // (code, text) the receiver's new name
    HeartbeatMissed = 10,          // (code) heartbeat replies missing beyond the limit
    Rotation = 11,                 // (code, value) degrees, 0 to 360
    SupportMirror = 12,            // (code, value) 0 or 1
    ConnectFailed = 13,            // (code) the channel failed or did not come up in time
    ReplyExitFullscreen = 14,      // (code)
    RequestShareFile = 15,         // (code, text) the offer as the receiver sent it
    SafeMode = 16,                 // (code, value) 0 or 1
    ReplySafeModeCastRequest = 17, // (code, value) as ReplyCastRequest
    MirrorControl = 18,            // (code, value)
    HardCodeState = 19,            // (code, value)
    IsProVersion = 20,             // (code, value)
};
