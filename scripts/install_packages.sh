# Sourced by the project's scripts: install_packages NAME... installs the Debian
# packages that are missing (as root; otherwise it says which are missing).
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null
  else
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  fi
}

# What a native build of the programs needs: the compiler, CMake, and the
# libraries of rillex-fetch's transfers (libcurl with OpenSSL), of
# rillex-listen's broker connection (rabbitmq-c) and announcements (nlohmann's
# JSON) and of rillex-report's HYDAT reader (SQLite).
build_packages=(g++ cmake make libcurl4-openssl-dev libssl-dev librabbitmq-dev nlohmann-json3-dev libsqlite3-dev)

# What rillex-listen's tests need beside the build: a real RabbitMQ node of
# their own (tests/listen/broker.py) and publishers in Python (pika).
broker_test_packages=(rabbitmq-server python3-pika openssl)
