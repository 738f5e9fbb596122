<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id">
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
</context>
</TS>
