"""Every integer preference has a valid range, applied both to what
setPreferences is given and to what the settings file holds at start: a port
outside its range is ignored (the old value stays), any other value is
saturated to the nearest end. One daemon takes the whole table of hostile
values and must stay responsive and stop on SIGTERM."""

import json
import time

import harness
from webapi import WebAPI

INT_MAX = 2**31 - 1
HOSTILE_VALUES = (-1, 0, 2**31, 2**40, "abc")
# The engine takes rates in bytes as an int: the limit stored in KiB/s must fit.
MAX_RATE = (INT_MAX // 1024) * 1024

# Out of range: ignored.
PORT = "port"
# Out of range: the nearest end ("abc" converts to 0 first).
CLAMP = "clamp"
# In range, through a conversion of its own (an enumeration, "0 or less means
# no limit", a key applied only with another one).
RANGE = "range"

RANGES = {
    "alt_dl_limit": (0, MAX_RATE, CLAMP),
    "alt_up_limit": (0, MAX_RATE, CLAMP),
    "announce_port": (0, 65535, PORT),
    "async_io_threads": (1, 1024, CLAMP),
    "auto_delete_mode": (0, 2, RANGE),
    "bdecode_depth_limit": (1, 10000, CLAMP),
    "bdecode_token_limit": (1, INT_MAX, CLAMP),
    "bittorrent_protocol": (0, 2, CLAMP),
    "checking_memory_use": (1, 1024, CLAMP),
    "connection_speed": (0, INT_MAX, CLAMP),
    "disk_cache": (-1, 33554431, CLAMP),
    "disk_cache_ttl": (0, INT_MAX, CLAMP),
    "disk_io_read_mode": (0, 1, CLAMP),
    "disk_io_type": (0, 3, CLAMP),
    "disk_io_write_mode": (0, 2, CLAMP),
    "disk_queue_size": (16384, INT_MAX, CLAMP),
    "dl_limit": (0, MAX_RATE, CLAMP),
    "dyndns_service": (-1, 1, RANGE),
    "embedded_tracker_port": (1, 65535, PORT),
    "encryption": (0, 2, CLAMP),
    "file_log_age": (1, 365, CLAMP),
    "file_log_age_type": (0, 2, RANGE),
    "file_log_max_size": (1, 1024000, CLAMP),
    "file_pool_size": (1, INT_MAX, CLAMP),
    "hashing_threads": (1, 1024, CLAMP),
    "i2p_inbound_length": (0, 7, CLAMP),
    "i2p_inbound_quantity": (1, 16, CLAMP),
    "i2p_outbound_length": (0, 7, CLAMP),
    "i2p_outbound_quantity": (1, 16, CLAMP),
    "i2p_port": (1, 65535, PORT),
    "listen_port": (0, 65535, PORT),
    "max_active_checking_torrents": (1, INT_MAX, CLAMP),
    "max_active_downloads": (-1, INT_MAX, CLAMP),
    "max_active_torrents": (-1, INT_MAX, CLAMP),
    "max_active_uploads": (-1, INT_MAX, CLAMP),
    "max_concurrent_http_announces": (1, INT_MAX, CLAMP),
    "max_connec": (-1, INT_MAX, RANGE),
    "max_connec_per_torrent": (-1, INT_MAX, RANGE),
    "max_inactive_seeding_time": (-1, INT_MAX, RANGE),
    "max_ratio_act": (0, 3, RANGE),
    "max_seeding_time": (-1, INT_MAX, RANGE),
    "max_uploads": (-1, INT_MAX, RANGE),
    "max_uploads_per_torrent": (-1, INT_MAX, RANGE),
    "memory_working_set_limit": (1, INT_MAX, CLAMP),
    "outgoing_ports_max": (0, 65535, PORT),
    "outgoing_ports_min": (0, 65535, PORT),
    "peer_tos": (0, 63, CLAMP),
    "peer_turnover": (0, 100, CLAMP),
    "peer_turnover_cutoff": (0, 100, CLAMP),
    "peer_turnover_interval": (1, INT_MAX, CLAMP),
    "proxy_port": (1, 65535, PORT),
    "refresh_interval": (100, INT_MAX, CLAMP),
    "request_queue_size": (1, INT_MAX, CLAMP),
    "rss_fetch_delay": (0, 2**53, CLAMP),
    "rss_max_articles_per_feed": (0, INT_MAX, CLAMP),
    "rss_refresh_interval": (1, 35791, CLAMP),
    "save_resume_data_interval": (0, 35791, CLAMP),
    "save_statistics_interval": (0, 35791, CLAMP),
    "schedule_from_hour": (-1, 23, RANGE),
    "schedule_from_min": (-1, 59, RANGE),
    "schedule_to_hour": (-1, 23, RANGE),
    "schedule_to_min": (-1, 59, RANGE),
    "scheduler_days": (0, 9, RANGE),
    "send_buffer_low_watermark": (0, INT_MAX // 1024, CLAMP),
    "send_buffer_watermark": (1, INT_MAX // 1024, CLAMP),
    "send_buffer_watermark_factor": (1, 1000, CLAMP),
    "slow_torrent_dl_rate_threshold": (0, INT_MAX // 1024, CLAMP),
    "slow_torrent_inactive_timer": (1, INT_MAX, CLAMP),
    "slow_torrent_ul_rate_threshold": (0, INT_MAX // 1024, CLAMP),
    "socket_backlog_size": (1, INT_MAX, CLAMP),
    "socket_receive_buffer_size": (0, INT_MAX, CLAMP),
    "socket_send_buffer_size": (0, INT_MAX, CLAMP),
    "ssl_listen_port": (0, 65535, PORT),
    "stop_tracker_timeout": (0, 3600, CLAMP),
    "torrent_file_size_limit": (1, 2**63 - 1, CLAMP),
    "up_limit": (0, MAX_RATE, CLAMP),
    "upload_choking_algorithm": (0, 2, CLAMP),
    "upload_slots_behavior": (0, 1, CLAMP),
    "upnp_lease_duration": (0, INT_MAX, CLAMP),
    "utp_tcp_mixed_mode": (0, 1, CLAMP),
    "web_ui_ban_duration": (0, INT_MAX, CLAMP),
    "web_ui_max_auth_fail_count": (0, INT_MAX, CLAMP),
    "web_ui_port": (1, 65535, PORT),
    "web_ui_session_timeout": (0, INT_MAX, CLAMP),
}
# A share ratio: a double that reads as the integer -1 while there is no limit.
NOT_INTEGER = {"max_ratio"}


def expected(key, old, sent):
    low, high, kind = RANGES[key]
    number = 0 if isinstance(sent, str) else sent
    if kind == PORT:
        return number if low <= number <= high else old
    if kind == CLAMP:
        return min(max(number, low), high)
    return None


def answers_at_once(api):
    """A cheap request is answered while the daemon works on what it was given."""
    started = time.monotonic()
    response = api.get("app/version")
    return response.status_code == 200, time.monotonic() - started


def stops_on_sigterm(api):
    started = time.monotonic()
    api.process.signal(15)
    try:
        code = api.process.wait(5)
    except Exception:  # noqa: BLE001 - a frozen daemon is the failure reported
        return None
    return code, time.monotonic() - started


def test_every_integer_preference_takes_hostile_values(launcher):
    api = WebAPI(launcher)
    preferences = api.get("app/preferences").json()
    integer_keys = {key for key, value in preferences.items() if type(value) is int} - NOT_INTEGER
    # A new integer key needs its range here.
    assert integer_keys == set(RANGES)

    failures = []
    for key in sorted(RANGES):
        low, high, _ = RANGES[key]
        for sent in HOSTILE_VALUES:
            old = api.get("app/preferences").json()[key]
            response = api.post("app/setPreferences", json=json.dumps({key: sent}))
            assert (response.status_code, response.text) == (200, ""), (key, sent)
            ok, _ = answers_at_once(api)
            assert ok, (key, sent)
            stored = api.get("app/preferences").json()[key]
            want = expected(key, old, sent)
            if not low <= stored <= high or (want is not None and stored != want):
                failures.append((key, sent, stored, want))

    result = stops_on_sigterm(api)
    assert (failures, result and result[0]) == ([], 0)


def test_values_read_from_the_settings_file_at_start_are_in_range(launcher):
    stored = {
        "BitTorrent/Session/FilePoolSize": -1,
        "BitTorrent/Session/RefreshInterval": 0,
        "BitTorrent/Session/DiskQueueSize": 2**40,
        "BitTorrent/Session/SendBufferWatermark": INT_MAX,
        "BitTorrent/Session/Port": 70000,
        "BitTorrent/Session/SSL/Port": -5,
        "Preferences/Advanced/trackerPort": 0,
        "Preferences/WebUI/SessionTimeout": -7,
        "RSS/Session/RefreshInterval": 2**31,
    }
    api = WebAPI(launcher, settings=stored)
    preferences = api.get("app/preferences").json()
    assert preferences["file_pool_size"] == 1
    assert preferences["refresh_interval"] == 100
    assert preferences["disk_queue_size"] == INT_MAX
    assert preferences["send_buffer_watermark"] == INT_MAX // 1024
    # A port out of range reads as if none were stored: a fresh random one, or the default.
    assert 1 <= preferences["listen_port"] <= 65535 and preferences["listen_port"] != 70000 - 65536
    assert 1 <= preferences["ssl_listen_port"] <= 65535
    assert preferences["embedded_tracker_port"] == 9000
    assert preferences["web_ui_session_timeout"] == 0
    assert preferences["rss_refresh_interval"] == 35791
    ok, _ = answers_at_once(api)
    assert ok
    result = stops_on_sigterm(api)
    assert result is not None and result[0] == 0
