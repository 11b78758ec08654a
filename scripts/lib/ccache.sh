# Sourced by the build scripts: every build tree compiles through ccache, whose cache lives in
# the user's cache folder (ccache's default). Paths are taken relative to the checkout and the
# working folder is left out of the hash, so a fresh clone elsewhere hits what this one compiled.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
