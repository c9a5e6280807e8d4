<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Login</name>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Invalid username or password.</source>
        <translation>Benutzername oder Passwort ist falsch.</translation>
    </message>
    <message>
        <source>Unable to reach the server.</source>
        <translation>Der Server ist nicht erreichbar.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zendrix web interface</source>
        <translation>Zendrix-Weboberfläche</translation>
    </message>
    <message>
        <source>This is the Zendrix web interface. Its torrent list is yet to come.</source>
        <translation>Dies ist die Weboberfläche von Zendrix. Ihre Torrent-Liste folgt noch.</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Abmelden</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>User interface language:</source>
        <translation>Sprache der Oberfläche:</translation>
    </message>
</context>
</TS>
