# Sourced by the scripts: installs the Debian packages the build and tests need, only those
# that are missing, with sudo when not root.
TESSALY_PACKAGES=(build-essential cmake qt6-base-dev qt6-serialport-dev libgl1-mesa-dev
                  libcfitsio-dev fitsverify libbenchmark-dev fonts-liberation2 xvfb xauth dpkg-dev
                  appstream desktop-file-utils man-db x11-utils xdotool clang-14
                  libclang-rt-14-dev libindi-dev indi-bin lintian
                  python3-astropy python3-ccdproc siril libmicrohttpd-dev)

tessaly_install_deps() {
    local missing=()
    for p in "${TESSALY_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
