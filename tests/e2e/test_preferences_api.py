"""The preferences object through the real binary and HTTP: one table of
(key, value sent, value read back) applied in batches with setPreferences,
read back with preferences after each batch and once more after a restart.
The table leaves the keys that keep the program on loopback at their safe
values (dht, lsd, pex, upnp, web_ui_upnp, web_ui_address,
current_interface_address, resolve_peer_countries, and the tracker's port
forwarding)."""

import json

import requests

import harness
from webapi import WebAPI

MEMBER_COUNT = 221
BUILT_IN_DHT_NODES = "dht.libtorrent.org:25401, dht.transmissionbt.com:6881, router.bittorrent.com:6881"
# Not sent, only read back: a key that another key of the batch changes.
NOT_SENT = object()
# Sent, never read back.
WRITE_ONLY = object()

USERNAME = "someone"
PASSWORD = "a new password"


def batches(tmp, ports):
    """Each batch is one request; a key appears at most once per batch. A
    key's last value is what must survive the restart."""
    first = [
        # Behaviour, log file, adding, saving, notification, external programs.
        ("locale", "de_DE", "de_DE"),
        ("status_bar_external_ip", True, True),
        ("performance_warning", True, True),
        ("confirm_torrent_deletion", False, False),
        ("file_log_enabled", False, False),
        ("file_log_path", f"{tmp}/logs//here/", f"{tmp}/logs/here"),
        ("file_log_backup_enabled", False, False),
        ("file_log_max_size", 100, 100),
        ("file_log_delete_old", False, False),
        ("file_log_age", 400, 365),
        ("file_log_age_type", 7, 1),
        ("delete_torrent_content_files", True, True),
        ("torrent_content_layout", "subfolder", "Original"),
        ("add_to_top_of_queue", True, True),
        ("add_stopped_enabled", True, True),
        ("torrent_stop_condition", "", "None"),
        ("merge_trackers", True, True),
        ("auto_delete_mode", 7, 0),
        ("preallocate_all", "yes", True),
        ("incomplete_files_ext", True, True),
        ("use_unwanted_folder", True, True),
        ("auto_tmm_enabled", True, True),
        ("torrent_changed_tmm_enabled", False, False),
        ("save_path_changed_tmm_enabled", True, True),
        ("category_changed_tmm_enabled", True, True),
        ("use_subcategories", True, True),
        ("save_path", f"{tmp}/saves", f"{tmp}/saves"),
        ("temp_path_enabled", True, True),
        ("temp_path", f"{tmp}/incomplete", f"{tmp}/incomplete"),
        ("use_category_paths_in_manual_mode", True, True),
        ("export_dir", f"{tmp}/export", f"{tmp}/export"),
        ("export_dir_fin", f"{tmp}/export_fin", f"{tmp}/export_fin"),
        ("excluded_file_names_enabled", True, True),
        ("excluded_file_names", "a\n\nb", "a\n\nb"),
        ("mail_notification_enabled", True, True),
        ("mail_notification_sender", "box@example.org", "box@example.org"),
        ("mail_notification_email", "me@example.org", "me@example.org"),
        ("mail_notification_smtp", "127.0.0.1", "127.0.0.1"),
        ("mail_notification_ssl_enabled", True, True),
        ("mail_notification_auth_enabled", True, True),
        ("mail_notification_username", "mailer", "mailer"),
        ("mail_notification_password", "mail secret", ""),
        ("autorun_on_torrent_added_enabled", True, True),
        ("autorun_on_torrent_added_program", "/bin/true \"%N\"", "/bin/true \"%N\""),
        ("autorun_enabled", True, True),
        ("autorun_program", "/bin/echo %I", "/bin/echo %I"),
        # Connection, proxy, filter, speed, protocol, queueing, share limits, trackers.
        ("random_port", True, True),
        ("listen_port", 6881, 0),
        ("ssl_enabled", True, True),
        ("ssl_listen_port", ports[0], ports[0]),
        ("max_connec", 0, -1),
        ("max_connec_per_torrent", -3, -1),
        ("max_uploads", "15", 15),
        ("max_uploads_per_torrent", 0, -1),
        ("i2p_enabled", False, False),
        ("i2p_address", "127.0.0.2", "127.0.0.2"),
        ("i2p_port", 7657, 7657),
        ("i2p_mixed_mode", True, True),
        ("i2p_inbound_quantity", 4, 4),
        ("i2p_outbound_quantity", 5, 5),
        ("i2p_inbound_length", 2, 2),
        ("i2p_outbound_length", 1, 1),
        ("proxy_type", "socks5", "None"),
        ("proxy_ip", "127.0.0.1", "127.0.0.1"),
        ("proxy_port", 70000, 8080),
        ("proxy_auth_enabled", True, True),
        ("proxy_username", "proxyuser", "proxyuser"),
        ("proxy_password", "proxy secret", ""),
        ("proxy_hostname_lookup", False, False),
        ("proxy_bittorrent", True, True),
        ("proxy_peer_connections", True, True),
        ("proxy_rss", True, True),
        ("proxy_misc", True, True),
        ("ip_filter_enabled", True, True),
        ("ip_filter_path", f"{tmp}/filter.dat", f"{tmp}/filter.dat"),
        ("ip_filter_trackers", True, True),
        ("banned_IPs", "1.2.3.4\n\n5.6.7.8\n", "1.2.3.4\n5.6.7.8"),
        ("dl_limit", 1500, 1024),
        ("up_limit", 2047, 1024),
        ("alt_dl_limit", -5, 0),
        ("alt_up_limit", 1024, 1024),
        ("bittorrent_protocol", 1, 1),
        ("limit_utp_rate", False, False),
        ("limit_tcp_overhead", True, True),
        ("limit_lan_peers", False, False),
        ("scheduler_enabled", True, True),
        ("schedule_from_hour", 25, -1),
        ("schedule_from_min", 0, -1),
        ("schedule_to_hour", 22, 22),
        ("schedule_to_min", 30, 30),
        ("scheduler_days", 12, 0),
        ("encryption", 2, 2),
        ("anonymous_mode", 1, True),
        ("max_active_checking_torrents", 3, 3),
        ("queueing_enabled", True, True),
        ("max_active_downloads", 0, 0),
        ("max_active_torrents", -7, -1),
        ("max_active_uploads", 4, 4),
        ("dont_count_slow_torrents", True, True),
        ("slow_torrent_dl_rate_threshold", 5, 5),
        ("slow_torrent_ul_rate_threshold", 6, 6),
        ("slow_torrent_inactive_timer", 90, 90),
        ("max_ratio_enabled", True, True),
        ("max_ratio", 1.5, 1.5),
        ("max_seeding_time_enabled", True, True),
        ("max_seeding_time", NOT_SENT, 0),
        ("max_inactive_seeding_time", 30, -1),
        ("max_ratio_act", 7, 0),
        ("add_trackers_enabled", True, True),
        ("add_trackers", "udp://127.0.0.1:9/announce\n\nhttp://127.0.0.1:9/announce",
         "udp://127.0.0.1:9/announce\n\nhttp://127.0.0.1:9/announce"),
        ("add_trackers_from_url_enabled", True, True),
        ("add_trackers_url", "http://127.0.0.1:9/trackers.txt", "http://127.0.0.1:9/trackers.txt"),
        ("add_trackers_url_list", "ignored", ""),
        # Web interface, dynamic DNS, RSS.
        ("web_ui_domain_list", "127.0.0.1;*.example", "127.0.0.1;*.example"),
        ("use_https", False, False),
        ("web_ui_https_cert_path", f"{tmp}/cert.pem", f"{tmp}/cert.pem"),
        ("web_ui_https_key_path", f"{tmp}/key.pem", f"{tmp}/key.pem"),
        ("web_ui_username", USERNAME, USERNAME),
        ("web_ui_password", PASSWORD, WRITE_ONLY),
        ("bypass_local_auth", True, True),
        ("bypass_auth_subnet_whitelist_enabled", True, True),
        ("bypass_auth_subnet_whitelist", "10.0.0.0/8,192.168.1.0/24\nnot a subnet", "10.0.0.0/8\n192.168.1.0/24"),
        ("web_ui_max_auth_fail_count", 10, 10),
        ("web_ui_ban_duration", 60, 60),
        ("web_ui_session_timeout", 7200, 7200),
        ("alternative_webui_enabled", True, True),
        ("alternative_webui_path", f"{tmp}/altui", f"{tmp}/altui"),
        ("web_ui_clickjacking_protection_enabled", False, False),
        ("web_ui_csrf_protection_enabled", False, False),
        ("web_ui_secure_cookie_enabled", False, False),
        ("web_ui_host_header_validation_enabled", False, False),
        ("web_ui_use_custom_http_headers_enabled", True, True),
        ("web_ui_custom_http_headers", "X-Test: 1", "X-Test: 1"),
        ("web_ui_reverse_proxy_enabled", True, True),
        ("web_ui_reverse_proxies_list", "127.0.0.2;10.0.0.0/8", "127.0.0.2;10.0.0.0/8"),
        ("dyndns_enabled", True, True),
        ("dyndns_service", 5, 0),
        ("dyndns_username", "dnsuser", "dnsuser"),
        ("dyndns_password", "dns secret", ""),
        ("dyndns_domain", "box.example.org", "box.example.org"),
        ("rss_refresh_interval", 5, 5),
        ("rss_fetch_delay", 3000000000, 3000000000),
        ("rss_max_articles_per_feed", 10, 10),
        ("rss_processing_enabled", True, True),
        ("rss_auto_downloading_enabled", True, True),
        ("rss_download_repack_proper_episodes", False, False),
        ("rss_smart_episode_filters", "s(\\d+)\n\n(\\d+)x", "s(\\d+)\n\n(\\d+)x"),
        # Advanced.
        ("resume_data_storage_type", "sqlite", "Legacy"),
        ("torrent_content_remove_option", "unknown", "MoveToTrash"),
        ("memory_working_set_limit", 256, 256),
        ("current_network_interface", "lo", "lo"),
        ("current_interface_name", "ignored", "lo"),
        ("save_resume_data_interval", 0, 0),
        ("save_statistics_interval", 20, 20),
        ("torrent_file_size_limit", 3000000000, 3000000000),
        ("confirm_torrent_recheck", "false", False),
        ("recheck_completed_torrents", True, True),
        ("app_instance_name", 42, "42"),
        ("refresh_interval", 2500, 2500),
        ("reannounce_when_address_changed", True, True),
        ("enable_embedded_tracker", True, True),
        ("embedded_tracker_port", ports[1], ports[1]),
        ("mark_of_the_web", False, False),
        ("ignore_ssl_errors", True, True),
        ("python_executable_path", "/usr/bin//python3", "/usr/bin/python3"),
        ("bdecode_depth_limit", 50, 50),
        ("bdecode_token_limit", 5000000, 5000000),
        ("async_io_threads", 5000, 1024),
        ("hashing_threads", 2, 2),
        ("file_pool_size", 200, 200),
        ("checking_memory_use", 0, 1),
        ("disk_cache", 40000000, 33554431),
        ("disk_cache_ttl", 30, 30),
        ("disk_queue_size", 5000000000, 2147483647),
        ("disk_io_type", 2, 2),
        ("disk_io_read_mode", 0, 0),
        ("disk_io_write_mode", 2, 2),
        ("enable_coalesce_read_write", True, True),
        ("enable_piece_extent_affinity", True, True),
        ("enable_upload_suggestions", True, True),
        ("send_buffer_watermark", 600, 600),
        ("send_buffer_low_watermark", 20, 20),
        ("send_buffer_watermark_factor", 70, 70),
        ("connection_speed", 40, 40),
        ("socket_send_buffer_size", 65536, 65536),
        ("socket_receive_buffer_size", 131072, 131072),
        ("socket_backlog_size", 60, 60),
        ("outgoing_ports_min", 40000, 40000),
        ("outgoing_ports_max", 40100, 40100),
        ("upnp_lease_duration", 3600, 3600),
        ("peer_tos", 8, 8),
        ("utp_tcp_mixed_mode", 1, 1),
        ("idn_support_enabled", True, True),
        ("enable_multi_connections_from_same_ip", True, True),
        ("validate_https_tracker_certificate", False, False),
        ("ssrf_mitigation", False, False),
        ("block_peers_on_privileged_ports", True, True),
        ("upload_slots_behavior", 1, 1),
        ("upload_choking_algorithm", 2, 2),
        ("announce_to_all_trackers", True, True),
        ("announce_to_all_tiers", False, False),
        ("announce_ip", "host.example", ""),
        ("announce_port", 7000, 7000),
        ("max_concurrent_http_announces", 60, 60),
        ("stop_tracker_timeout", 5, 5),
        ("peer_turnover", 5, 5),
        ("peer_turnover_cutoff", 80, 80),
        ("peer_turnover_interval", 200, 200),
        ("request_queue_size", 600, 600),
        ("dht_bootstrap_nodes", "", BUILT_IN_DHT_NODES),
    ]
    second = [
        ("locale", "de_DE", "de_DE"),
        ("file_log_max_size", 0, 1),
        ("file_log_age", 0, 1),
        ("file_log_age_type", 2, 2),
        ("torrent_content_layout", "NoSubfolder", "NoSubfolder"),
        ("torrent_stop_condition", "FilesChecked", "FilesChecked"),
        ("auto_delete_mode", 2, 2),
        ("random_port", False, False),
        ("listen_port", ports[2], ports[2]),
        ("max_connec", 300, 300),
        ("proxy_type", "SOCKS5", "SOCKS5"),
        # An empty secret keeps the stored one: a client sends back what it read.
        ("mail_notification_password", "", ""),
        ("proxy_password", "", ""),
        ("dyndns_password", "", ""),
        ("web_ui_password", "", WRITE_ONLY),
        ("dl_limit", 307200, 307200),
        ("schedule_from_hour", 7, -1),
        ("scheduler_days", 9, 9),
        ("max_ratio", 2.5, 1.5),
        ("max_seeding_time_enabled", False, False),
        ("max_seeding_time", NOT_SENT, -1),
        ("max_inactive_seeding_time_enabled", True, True),
        ("max_inactive_seeding_time", 45, 45),
        ("max_ratio_act", 3, 3),
        ("bypass_local_auth", False, False),
        ("dyndns_enabled", False, False),
        ("dyndns_service", -1, -1),
        ("resume_data_storage_type", "SQLite", "SQLite"),
        ("torrent_content_remove_option", "Delete", "Delete"),
        ("current_network_interface", "nosuchiface0", "nosuchiface0"),
        ("current_interface_name", NOT_SENT, "lo"),
        ("save_resume_data_interval", 5, 5),
        ("async_io_threads", 0, 1),
        ("announce_ip", " 2001:db8:0:0::1 ", "2001:db8::1"),
        ("dht_bootstrap_nodes", "127.0.0.1:6881", "127.0.0.1:6881"),
    ]
    third = [
        ("schedule_from_hour", 6, 6),
        ("schedule_from_min", 15, 15),
        ("current_network_interface", "", ""),
        ("current_interface_name", NOT_SENT, ""),
    ]
    return [first, second, third]


def apply_batch(api, batch):
    request = {key: sent for key, sent, _ in batch if sent is not NOT_SENT}
    response = api.post("app/setPreferences", json=json.dumps(request))
    assert (response.status_code, response.text) == (200, ""), response.text


def check_batch(before, after, batch):
    expected = {key: read for key, _, read in batch if read is not WRITE_ONLY}
    for key, value in expected.items():
        assert after[key] == value, (key, after[key], value)
    # Everything the batch does not name stays as it was.
    for key in set(after) - set(expected):
        assert after[key] == before[key], (key, before[key], after[key])


def test_preferences_table_round_trips_through_a_restart(launcher, tmp_path):
    api = WebAPI(launcher)
    ports = [harness.free_port() for _ in range(3)]
    before = api.get("app/preferences").json()
    assert len(before) == MEMBER_COUNT
    assert "web_ui_password" not in before

    for batch in batches(tmp_path, ports):
        apply_batch(api, batch)
        after = api.get("app/preferences").json()
        check_batch(before, after, batch)
        before = after

    # The new password is the only way in now.
    api.restart(USERNAME, PASSWORD)
    assert api.get("app/preferences").json() == before

    assert api.process.stop() == 0
    stored = api.profile.settings()
    assert stored["Preferences/MailNotification/password"] == "mail secret"
    assert stored["Network/Proxy/Password"] == "proxy secret"
    assert stored["Preferences/DynDNS/Password"] == "dns secret"
    assert "a new password" not in api.profile.settings_path.read_text()
    # Negated keys are stored as their opposite; the session clamps only on reading.
    assert stored["BitTorrent/Session/DisableAutoTMMByDefault"] == "false"
    assert stored["BitTorrent/Session/IgnoreLimitsOnLAN"] == "true"
    assert stored["Preferences/WebUI/LocalHostAuth"] == "true"
    assert stored["BitTorrent/Session/AsyncIOThreadsCount"] == "0"


def test_anything_but_an_object_changes_nothing(launcher):
    api = WebAPI(launcher)
    before = api.get("app/preferences").json()
    for text in ("{}", "[]", "", "not json", '"text"', "5", '[{"max_connec": 7}]'):
        response = api.post("app/setPreferences", json=text)
        assert (response.status_code, response.text) == (200, ""), text
    # Keys the program does not know are ignored.
    assert api.post("app/setPreferences", json='{"no_such_key": 1}').status_code == 200
    assert api.get("app/preferences").json() == before


def test_web_ui_port_and_password(launcher):
    api = WebAPI(launcher)
    old_port = api.get("app/preferences").json()["web_ui_port"]

    # A port that converts to 0 would hide the interface on a random port.
    for value in (0, "abc", None):
        assert api.post("app/setPreferences", json=json.dumps({"web_ui_port": value})).status_code == 200
        assert api.get("app/preferences").json()["web_ui_port"] == old_port, value

    # Each password gets a fresh salt; an empty one is never taken.
    records = []
    for password in ("first", "first", ""):
        assert api.post("app/setPreferences", json=json.dumps({"web_ui_password": password})).status_code == 200
        records.append(api.profile.settings().get("Preferences/WebUI/Password_PBKDF2"))
    assert records[0] and records[0] != records[1] and records[2] == records[1]

    new_port = harness.free_port()
    assert api.post("app/setPreferences", json=json.dumps({"web_ui_port": new_port})).status_code == 200
    moved = WebAPIOnPort(api, new_port)
    assert moved.post("auth/login", username="admin", password="first").text == "Ok."
    assert moved.get("app/preferences").json()["web_ui_port"] == new_port

    api.restart("admin", "first")
    assert api.base.endswith(f":{new_port}")


class WebAPIOnPort:
    """The same program reached on another port, with a session of its own."""

    def __init__(self, api, port):
        self.base = f"http://127.0.0.1:{port}"
        self.http = requests.Session()
        harness.wait_for(lambda: self._answers())

    def _answers(self):
        try:
            return self.http.get(f"{self.base}/api/v2/app/version", timeout=2).status_code in (200, 403)
        except OSError:
            return False

    def get(self, action, **params):
        return self.http.get(f"{self.base}/api/v2/{action}", params=params, timeout=harness.HANG)

    def post(self, action, **data):
        return self.http.post(f"{self.base}/api/v2/{action}", data=data, timeout=harness.HANG)
