<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>Login</name>
    <message>
        <source>Username</source>
        <translation>Nom d’utilisateur</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Invalid username or password.</source>
        <translation>Nom d’utilisateur ou mot de passe incorrect.</translation>
    </message>
    <message>
        <source>Unable to reach the server.</source>
        <translation>Impossible de joindre le serveur.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zendrix web interface</source>
        <translation>Interface web de Zendrix</translation>
    </message>
    <message>
        <source>This is the Zendrix web interface. Its torrent list is yet to come.</source>
        <translation>Ceci est l’interface web de Zendrix. Sa liste de torrents reste à venir.</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version :</translation>
    </message>
    <message>
        <source>Log out</source>
        <translation>Se déconnecter</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>User interface language:</source>
        <translation>Langue de l’interface :</translation>
    </message>
</context>
</TS>
