"""Local servers for the offline tests of the search framework scripts: a
small HTTP server with fixed routes, an HTTP proxy and a SOCKS5 proxy. All
listen on 127.0.0.1 and record what they were asked; the proxies forward
every connection to the HTTP server, whatever host was asked for."""

import http.server
import socket
import socketserver
import struct
import threading


class _Server:
    def start(self, server):
        self.server = server
        self.port = server.server_address[1]
        self.thread = threading.Thread(target=server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class HttpServer(_Server):
    """Routes: path -> (status, headers dict, body bytes)."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append({"method": "GET", "path": self.path, "headers": dict(self.headers)})
                # A proxy hands on absolute targets: route by their path.
                path = self.path.split("://", 1)[-1]
                path = path[path.find("/"):] if "://" in self.path else path
                status, headers, body = owner.routes.get(path, (404, {}, b"not here"))
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET

        self.start(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler))

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


class HttpProxy(_Server):
    """Plain-HTTP forward proxy: records the request line target and the
    Proxy-Authorization header, then asks the HTTP server for the path."""

    def __init__(self, upstream):
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requests.append({"target": self.path,
                                       "authorization": self.headers.get("Proxy-Authorization")})
                with socket.create_connection(("127.0.0.1", upstream.port)) as connection:
                    request = f"GET {self.path} HTTP/1.0\r\nHost: {self.headers.get('Host')}\r\n\r\n"
                    connection.sendall(request.encode())
                    answer = b""
                    while chunk := connection.recv(65536):
                        answer += chunk
                self.wfile.write(answer)
                self.close_connection = True

        self.start(http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler))


class Socks5Proxy(_Server):
    """SOCKS5 with or without user name and password; records each CONNECT as
    (address type, host, port) and relays it to the HTTP server."""

    def __init__(self, upstream, credentials=None):
        self.connects = []
        self.logins = []
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def recv_exact(self, count):
                data = b""
                while len(data) < count:
                    chunk = self.request.recv(count - len(data))
                    if not chunk:
                        raise ConnectionError("client went away")
                    data += chunk
                return data

            def handle(self):
                version, count = self.recv_exact(2)
                methods = self.recv_exact(count)
                wanted = 2 if credentials else 0
                if version != 5 or wanted not in methods:
                    self.request.sendall(b"\x05\xff")
                    return
                self.request.sendall(bytes([5, wanted]))
                if credentials:
                    _, length = self.recv_exact(2)
                    user = self.recv_exact(length).decode()
                    length, = self.recv_exact(1)
                    password = self.recv_exact(length).decode()
                    owner.logins.append((user, password))
                    if (user, password) != credentials:
                        self.request.sendall(b"\x01\x01")
                        return
                    self.request.sendall(b"\x01\x00")

                _, command, _, address_type = self.recv_exact(4)
                if address_type == 1:
                    host = socket.inet_ntoa(self.recv_exact(4))
                elif address_type == 3:
                    length, = self.recv_exact(1)
                    host = self.recv_exact(length).decode()
                else:
                    host = socket.inet_ntop(socket.AF_INET6, self.recv_exact(16))
                port, = struct.unpack("!H", self.recv_exact(2))
                owner.connects.append((address_type, host, port))
                if command != 1:
                    self.request.sendall(b"\x05\x07\x00\x01" + bytes(6))
                    return

                target = socket.create_connection(("127.0.0.1", upstream.port))
                self.request.sendall(b"\x05\x00\x00\x01" + bytes(6))
                self.relay(target)

            def relay(self, target):
                def pump(source, sink):
                    try:
                        while chunk := source.recv(65536):
                            sink.sendall(chunk)
                    except OSError:
                        pass
                    finally:
                        try:
                            sink.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass

                back = threading.Thread(target=pump, args=(target, self.request), daemon=True)
                back.start()
                pump(self.request, target)
                back.join(10)
                target.close()

        server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        self.start(server)
