#!/bin/bash
# Runs a test command. As root, in a mount namespace of its own whose /var/lib shows the
# machine's, but for an empty qlmedit/ of the test's own: root's machine-wide store has no
# other place than /var/lib/qlmedit, whatever its environment says, and no test may touch the
# machine's. Elsewhere, and once inside, the command runs as it is.
#   private_var_lib.sh COMMAND [ARG...]
set -euo pipefail
if [ "$(id -u)" != 0 ] || [ "${QLMEDIT_PRIVATE_VAR_LIB:-}" = 1 ]; then exec "$@"; fi
if [ "${1:-}" != --inside ]; then
  # In a chroot the root is no mount whose propagation could be made private: the mounts are
  # then taken as they are, and the copy checks that none of them would carry its own mounts
  # back out.
  propagation=private
  unshare --mount --propagation private true 2>/dev/null || propagation=unchanged
  exec unshare --mount --propagation "$propagation" bash "$0" --inside "$@"
fi
shift
if grep -q ' shared:' /proc/self/mountinfo; then
  echo "private_var_lib.sh: a mount here is shared with the machine; /var/lib cannot be made the test's own" >&2
  exit 1
fi
# A tmpfs over /var/lib, with each of the machine's entries bound back into it but qlmedit.
machine=$(mktemp -d "${TMPDIR:-/tmp}/qlmedit-var-lib.XXXXXX")
mount --rbind /var/lib "$machine"
mount -t tmpfs -o mode=0755 qlmedit-tests /var/lib
shopt -s dotglob nullglob
for entry in "$machine"/*; do
  name=${entry##*/}
  [ "$name" = qlmedit ] && continue
  if [ -L "$entry" ]; then
    cp -P "$entry" "/var/lib/$name"
  elif [ -d "$entry" ]; then
    mkdir "/var/lib/$name" && mount --rbind "$entry" "/var/lib/$name"
  else
    touch "/var/lib/$name" && mount --bind "$entry" "/var/lib/$name"
  fi
done
umount --lazy "$machine"
rmdir "$machine"
mkdir -m 0755 /var/lib/qlmedit
export QLMEDIT_PRIVATE_VAR_LIB=1
exec "$@"
