"""A web site on a loopback address for the feed tests: it serves the body
filed under each path, which a test may change while it runs, and records
every request; and the RSS documents those tests serve."""

import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape


class FeedServer(ThreadingHTTPServer):
    """Serves routes[path] (404 for a path with none) on a thread of its own
    and records each request's path and time of arrival. Usable as a
    context manager, which closes it."""

    daemon_threads = True

    def __init__(self, routes=None, address=("127.0.0.1", 0), content_type=None):
        self.routes = dict(routes or {})
        self.content_type = content_type
        self.requests = []
        self.lock = threading.Lock()
        super().__init__(address, FeedHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        host, port = self.server_address
        return f"http://{host}:{port}{path}"

    @property
    def asked(self):
        """Every path asked for, in the order of arrival."""
        with self.lock:
            return [path for path, _ in self.requests]

    def requests_to(self, path):
        """When each request for the path arrived (time.monotonic())."""
        with self.lock:
            return [arrival for requested, arrival in self.requests if requested == path]

    def close(self):
        self.shutdown()
        self.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


class FeedHandler(BaseHTTPRequestHandler):
    def do_GET(self):
        with self.server.lock:
            self.server.requests.append((self.path, time.monotonic()))
        body = self.server.routes.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        if self.server.content_type:
            self.send_header("Content-Type", self.server.content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass    # the client gave up on an oversized body

    def log_message(self, *args):
        pass


def rss_document(items, title="Shows"):
    """An RSS 2.0 document of the items, oldest first. Each is a dict of
    "guid" and "title", with "hour" (its hour of 1 January 2024; its place
    in the list if absent), and "link", "description" (raw text, put in
    CDATA) and "torrent" (an enclosure's URL) where given."""
    parts = [f'<?xml version="1.0"?><rss version="2.0"><channel><title>{escape(title)}</title>']
    for place, item in enumerate(items):
        parts.append(f"<item><guid>{escape(item['guid'])}</guid><title>{escape(item['title'])}</title>"
                     f"<pubDate>Mon, 01 Jan 2024 {item.get('hour', place):02d}:00:00 GMT</pubDate>")
        if "link" in item:
            parts.append(f"<link>{escape(item['link'])}</link>")
        if "description" in item:
            parts.append(f"<description><![CDATA[{item['description']}]]></description>")
        if "torrent" in item:
            parts.append(f'<enclosure type="application/x-bittorrent" url="{escape(item["torrent"])}"/>')
        parts.append("</item>")
    parts.append("</channel></rss>")
    return "".join(parts).encode()
