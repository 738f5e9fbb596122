<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context>
    <name>CircleLoadingProgressBar</name>
    <message>
        <source>str_loading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectServerHelper</name>
    <message>
        <source>unknow device</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DevicesWidget</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_devices_list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DevieceNotFoundWidget</name>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_connect_same_net</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screening guide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_input_ip_pincode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogAbout</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Palvento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ver 3.1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ver:%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogChangeName</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name show server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogCheckPort</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_close_server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>check portting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogGetShorCut</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>please input shortcut </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NONE</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogInstallDriver</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vornix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>install_driver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogLoading</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogPassword</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>inputPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>keep_same_network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>please_retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>input password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>input %1 password</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogPublic</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deny</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accpet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogReconnect</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ReconnectingTip01</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogSaveFile</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server %1,send file %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogShortcut</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start_stop_share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pause_resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>keep_mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>toDefault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NONE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_wayland_hotkeys_note</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DrawPenStyleToolBar</name>
    <message>
        <source>str_opacity</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryWidget</name>
    <message>
        <source>empty history</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IPConnectHistoryItem</name>
    <message>
        <source>192.168.0.111 (devices name)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IPCtrl</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreviewDrawWidget</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RemoteSideToolBar</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StartMirror</name>
    <message>
        <source>str_chose_window_hint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_screen_mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_expand_screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_mirror_start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_wayland_window_note</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateMessageDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>updateTip</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateProgressDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%L1 Bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DownloadError</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CheckingFile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CheckingFileFailed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VornixClientMain</name>
    <message>
        <source>Palvento</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect_to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.0.0.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dirsconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tv_mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>camera is disable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>stop cast (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>casting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pause cast (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share extend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share appliction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a shortcut to the desktop for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connectting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vornix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connect time out!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>current network is Ethernet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>network error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>current network %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current version is the latest version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current update is network error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please stop TV Mirror first!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>quanxian</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>receiver_not_support_tip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>resume cast (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>has stop mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>request mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>request cast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for cast permission...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cast result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>invite cast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1,invite cast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request is refused!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request timeout!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>create %1 shortcut success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>create shortcut fail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>openfile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_loading_receiver_log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>need Auth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_virtual_sound</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_InviteCast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>software Encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>hardware Encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device_name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>shortCut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>about</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GetLog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Palvento Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen record of the Receiver is occupied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>camera open fail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The receiver is not ready yet. Please try again in a moment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>str_wayland_extend_note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No update service is configured, so no update check was made.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VornixDeviceItemWidget</name>
    <message>
        <source>0.0.0.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connect</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>desktop_preview</name>
    <message>
        <source>Kelvaro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>desktop_preview_toolbar</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>desktop_preview_v2</name>
    <message>
        <source>Vornix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading desktop...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server has disabled this feature!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
