<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AddNewTorrentDialog</name>
    <message>
        <source>Add torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnet links or URLs, one per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the save path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep incomplete torrents in:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the path for incomplete torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent management mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags (comma-separated)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop condition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to top of queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip hash check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download limit (KiB/s, 0 = none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload limit (KiB/s, 0 = none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a torrent file or enter a link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a number of 0 or more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrents added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already in the list: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The torrent could not be added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the torrent file…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the torrent file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be added: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already in the list: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection to the server lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutomatedRssDownloader</name>
    <message>
        <source>New rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rule name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the rule “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No rules yet: add one with “Add rule”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a rule to edit it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last match: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last match: never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded episodes: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no feeds to apply the rule to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No article matches the rule now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the feeds the rule applies to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rule saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A rule with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking for matching articles…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS settings saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard the unsaved changes of the rule “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a number of -1 or more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download rules</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use this rule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use regular expressions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Must contain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Must not contain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Episode filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Episode filter: season x episode, ranges with -, separated by ; for example 1x2;8-15;5;30-;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use smart episode filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore subsequent matches for (days, 0 to never ignore)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear downloaded episodes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rule to feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path (empty: default)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags (comma-separated)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop condition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to top of queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic torrent management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use another path for incomplete torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path for incomplete torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip hash check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download limit (KiB/s, empty: none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload limit (KiB/s, empty: none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio limit (empty: global, -1: none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding time limit (minutes; empty: global, -1: none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive seeding time limit (minutes; empty: global, -1: none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When a share limit is reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent and its content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable super seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matching articles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetch RSS feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feeds refresh interval (minutes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same host request delay (seconds)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of articles per feed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download torrents automatically with the rules</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download REPACK/PROPER episodes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smart episode filters (one regular expression per line)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeletionConfirmationDialog</name>
    <message>
        <source>Delete torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also delete the files on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the selected torrent from the transfer list?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the selected torrents from the transfer list?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ExecutionLogWidget</name>
    <message>
        <source>Normal Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critical Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critical</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FolderChooser</name>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the first %1 entries are shown.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HttpSources</name>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This torrent has no HTTP sources.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add HTTP sources…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP or FTP URLs, one per line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit HTTP source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove HTTP source</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <message>
        <source>Views</source>
        <translation>Ansichten</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Übertragungen</translation>
    </message>
    <message>
        <source>RSS</source>
        <translation>RSS</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add torrents (Ctrl+O)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create torrent…</source>
        <translation>Torrent erstellen…</translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start (Ctrl+S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop (Ctrl+P)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete (Del)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter torrents…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative speed limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative speed limits (Alt+L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt. speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop .torrent files to add them</source>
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
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a number of 0 or more.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>User interface language:</source>
        <translation>Sprache der Oberfläche:</translation>
    </message>
    <message>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BitTorrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web UI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When adding a torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent content layout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't create subfolder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to top of queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not start the download automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent stop condition:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Metadata received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Merge trackers to an existing torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete .torrent files afterwards:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pre-allocate disk space for all files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Append .!zD extension to incomplete files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep unselected files in ".unwanted" folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluded file names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluded file names (one pattern per line):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default torrent management mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When torrent category changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relocate torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch torrent to manual mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When default save path changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relocate affected torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch affected torrents to manual mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When category save path changed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use subcategories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use category paths in manual mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default save path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep incomplete torrents in:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incomplete torrents folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy .torrent files to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy .torrent files for finished downloads to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically add torrents from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitored folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email notification upon download completion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send an email when a download finishes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SMTP server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This server requires a secure connection (SSL)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run external program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run on torrent added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run on torrent finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Supported parameters (case sensitive): %N torrent name, %L category, %G tags, %F content path, %R root path, %D save path, %C number of files, %Z torrent size, %T current tracker, %I info hash v1, %J info hash v2, %K torrent ID.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Listening port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer connection protocol:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP and μTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>μTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a random port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port used for incoming connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP port forwarding from my router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept SSL torrent connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SSL port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global maximum number of connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-1 means no limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of connections per torrent:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global maximum number of upload slots:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of upload slots per torrent:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(None)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Perform hostname lookup via proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for BitTorrent purposes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for peer connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for RSS purposes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy for general purposes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP filtering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter with an IP filter file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter path (.dat, .p2p, .p2b):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply to trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manually banned IP addresses (one per line):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I2P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable I2P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I2P inbound quantity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I2P outbound quantity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I2P inbound length:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I2P outbound length:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global rate limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternative rate limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Schedule the use of alternative rate limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weekdays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weekends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate limits settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to μTP protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to transport overhead</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply rate limit to peers on LAN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable DHT (decentralized network) to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Peer Exchange (PeX) to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Local Peer Discovery to find more peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encryption mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable encryption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable anonymous mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent queueing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active checking torrents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queue torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active downloads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active uploads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum active torrents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not count slow torrents in these limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download rate threshold:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rate threshold:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent inactivity timer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sec</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When ratio reaches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When total seeding time reaches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When inactive seeding time reaches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive seeding time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Then:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove torrent and its files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable super seeding for torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically add these trackers to new downloads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackers (one per line, blank line between tiers):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically append trackers from URL to new downloads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS reader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable fetching RSS feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feeds refresh interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same host request delay:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum number of articles per feed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS torrent auto downloader</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable auto downloading of RSS torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RSS smart episode filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download REPACK/PROPER episodes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters (one regular expression per line):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use alternative Web UI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web user interface (remote control)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>"*" or an empty text: any address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use UPnP / NAT-PMP to forward the port from my router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use HTTPS instead of HTTP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Certificate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bypass authentication for clients on localhost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bypass authentication for clients in whitelisted IP subnets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subnets (one per line, e.g. 192.168.0.0/24):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban client after consecutive failures:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban for:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session timeout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable clickjacking protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Cross-Site Request Forgery (CSRF) protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable cookie Secure flag (requires HTTPS or localhost connection)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Host header validation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server domains:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Separate with ";", wildcard "*" allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add custom HTTP headers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Headers (one per line, name: value):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable reverse proxy support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trusted proxies list:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Addresses or subnets, separated by ";"</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update my dynamic domain name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DynDNS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NO-IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instance name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Physical memory (RAM) usage limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume data storage type (restart needed):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fastresume files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SQLite database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent content removing mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete files permanently</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move files to trash (if possible)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save resume data interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save statistics interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.torrent file size limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm when deleting torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also delete the files by default when deleting torrents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm torrent recheck</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log performance warnings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recheck torrents on completion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve peer countries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore SSL errors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Python executable path (may require restart):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto detect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bdecode depth limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bdecode token limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back up the log file after:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete backup logs older than:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>months</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>years</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network interface:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional IP address to bind to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reannounce to all trackers when IP or port changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing ports (Min):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means any</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing ports (Max):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UPnP lease duration:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means permanent lease</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type of service (ToS) for connections to peers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>μTP-TCP mixed mode algorithm:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prefer TCP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer proportional (throttles TCP)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support internationalized domain name (IDN)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow multiple connections from the same IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Validate HTTPS tracker certificates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server-side request forgery (SSRF) mitigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disallow connection to peers on privileged ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing connections per second:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket send buffer size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means system default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket receive buffer size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket backlog size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asynchronous I/O threads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hashing threads:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File pool size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outstanding memory when checking torrents:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk cache:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-1 means automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk cache expiry interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk queue size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO type (restart needed):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory mapped files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>POSIX-compliant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Simple pread/pwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO read mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable OS cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable OS cache</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk IO write mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write-through</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coalesce reads &amp;amp; writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use piece extent affinity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send upload piece suggestions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer watermark:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer low watermark:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send buffer watermark factor:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers and trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload slots behavior:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed slots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload rate based</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload choking algorithm:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Round-robin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fastest upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anti-leech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always announce to all trackers in a tier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always announce to all tiers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP address reported to trackers (requires restart):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port reported to trackers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0 means the listening port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max concurrent HTTP announces:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop tracker timeout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover disconnect percentage:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover threshold percentage:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peer turnover disconnect interval:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum outstanding requests to a single peer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DHT bootstrap nodes:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host:port entries separated by commas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable embedded tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Embedded tracker port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable port forwarding for embedded tracker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save (Ctrl+S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to save: no setting was changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not load the preferences: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save the preferences: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server cannot be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 must be a number.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 must be a whole number.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 must be at least %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 must be at most %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The two Web UI passwords do not match.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A monitored folder must be an absolute path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder is monitored twice: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a save path for the monitored folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default save location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitored folder (absolute path)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PeerListWidget</name>
    <message>
        <source>IP/Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country/Region</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add peers…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers to connect, one address:port per line ([address]:port for IPv6)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers added: %1, not added: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban selected…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban these peers permanently? They are added to the IP filter's banned list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy selected addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select peer %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a peer first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PluginSelectDialog</name>
    <message>
        <source>Search plug-ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Url</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plug-in address or file path on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No search plug-ins are installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server has not finished installing %1 yet; see the log.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is uninstalled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PropertiesWidget</name>
    <message>
        <source>Select a torrent to see its details.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Active:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (seeded for %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ETA:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connections:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 max)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploaded:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 this session)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 total)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Speed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Speed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 avg.)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wasted:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Ratio:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reannounce In:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Seen Complete:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Popularity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pieces:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 x %2 (have %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created By:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created On:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info Hash v1:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info Hash v2:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding Time Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive Seeding Time Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand or collapse the folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select all shown files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set priority of checked files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file list appears once the torrent's metadata has been received.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share limits…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the one file or folder to rename.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RSSWidget</name>
    <message>
        <source>All feeds</source>
        <translation>Alle Feeds</translation>
    </message>
    <message>
        <source>Add feed</source>
        <translation>Feed hinzufügen</translation>
    </message>
    <message>
        <source>Feed URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name (optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(top level)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>New name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit feed URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove the feed “%1” and its articles?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the folder “%1” with every feed in it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The feed could not be loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The feed could not be loaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No articles.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No article matches the filter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select an article to read it.</source>
        <translation>Wählen Sie einen Artikel, um ihn zu lesen.</translation>
    </message>
    <message>
        <source>%1 unread</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Author</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(untitled)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a feed or folder.</source>
        <translation>Wählen Sie einen Feed oder Ordner.</translation>
    </message>
    <message>
        <source>read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unread</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No feeds yet: add one with “Add feed”.</source>
        <translation>Noch keine Feeds: Fügen Sie einen mit „Feed hinzufügen“ hinzu.</translation>
    </message>
    <message>
        <source>image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Feeds</source>
        <translation>Feeds</translation>
    </message>
    <message>
        <source>Refresh all</source>
        <translation>Alle aktualisieren</translation>
    </message>
    <message>
        <source>Download rules</source>
        <translation>Downloadregeln</translation>
    </message>
    <message>
        <source>Selected feed or folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Mark as read</source>
        <translation>Als gelesen markieren</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to feeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter articles…</source>
        <translation>Artikel filtern…</translation>
    </message>
    <message>
        <source>Filter articles</source>
        <translation>Artikel filtern</translation>
    </message>
    <message>
        <source>Articles</source>
        <translation>Artikel</translation>
    </message>
    <message>
        <source>Article</source>
        <translation>Artikel</translation>
    </message>
    <message>
        <source>Back to articles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
</context>
<context>
    <name>SearchListDelegate</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leechers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the description page of %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchWidget</name>
    <message>
        <source>Search for…</source>
        <translation>Suchen nach…</translation>
    </message>
    <message>
        <source>Search pattern</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plug-ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All plug-ins</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Kategorie</translation>
    </message>
    <message>
        <source>All categories</source>
        <translation>Alle Kategorien</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Search plug-ins</source>
        <translation>Such-Plug-ins</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Close tab %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search has finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search aborted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server no longer has this search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results (showing %1 out of %2):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No search plug-in is enabled: install or enable one under "Search plug-ins".</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a search pattern and press Search. Each search opens a tab of its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter results…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimum size (MiB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum size (MiB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimum seeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShareLimits</name>
    <message>
        <source>Ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding time (minutes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive seeding time (minutes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a number of 0 or more.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusBar</name>
    <message>
        <source>Connection to the server lost; retrying…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global download speed limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global upload speed limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global speed limits (KiB/s, 0 = none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firewalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DHT: %1 nodes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TorrentContentModel</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Priority</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Availability</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TorrentCreator</name>
    <message>
        <source>Create torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File or folder to share (on the server)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the file or folder to share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torrent format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hybrid (v1 and v2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Piece size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Private torrent (won't distribute on DHT network)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start seeding immediately</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ignore share ratio limits for this torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracker URLs (one per line, a blank line between tiers)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web seed URLs (one per line)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Comment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creation tasks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No torrents are being created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download .torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the .torrent of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the task of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The torrent is being created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the path of the file or folder to share.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrackerListWidget</name>
    <message>
        <source>URL/Announce endpoint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leeches</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Times Downloaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not contacted yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add trackers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tracker URLs to add, one per line (an empty line starts a new tier)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit tracker URL…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit tracker URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the one tracker to edit.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListDelegate</name>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[F] Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[F] Downloading metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[F] Seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking resume data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListFilters</name>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seeding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stalled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Errored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Categories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New tag</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncategorized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untagged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New tags (comma-separated)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListModel</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Down Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ETA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added On</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TransferListWidget</name>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force recheck</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force reannounce</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set category…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add tags…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove all tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set location…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed limits…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share limits…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Super seeding mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download in sequential order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download first and last pieces first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic Torrent Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export .torrent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy info hash v1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy info hash v2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy magnet link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Columns…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Columns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set category</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add tags (comma-separated)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed limits (KiB/s, 0 = none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share limits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info hashes v1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info hashes v2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnet links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected torrents have none.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No torrents yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a torrent…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or drop .torrent files or magnet links anywhere on this page.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
