# Sourced by the scripts that need root (to install packages or to make a
# network namespace). As root it does nothing; otherwise it runs the calling
# script again through sudo, which a machine used as root (a container, a
# fresh server) need not have at all.
if [ "$(id -u)" -ne 0 ]; then
    script="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)/$(basename "${BASH_SOURCE[1]}")"
    if ! command -v sudo >/dev/null; then
        echo "$(basename "$script") needs root: run it as root, or install sudo" >&2
        exit 1
    fi
    exec sudo bash "$script" "$@"
fi
