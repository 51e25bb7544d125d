# SPDX-License-Identifier: MIT
"""Prints the folder this interpreter takes pure Python packages from for
an install prefix: `python3 python_site.py PREFIX`.

Debian's own Python reads /usr/lib/python3/dist-packages for the system
(prefix /usr) and PREFIX/lib/python3.X/dist-packages for /usr/local, as
its posix_local scheme spells it; any other interpreter (a virtual
environment, a Python of its own prefix) has posix_prefix's site-packages.
The user's own base (~/.local) is read through the user scheme instead:
~/.local/lib/python3.X/site-packages, also on Debian.
"""
import os
import site as site_module
import sys
import sysconfig


def site(prefix):
    prefix = os.path.normpath(os.path.abspath(prefix))
    user_base = site_module.getuserbase()
    if sys.prefix == sys.base_prefix and user_base and \
            os.path.realpath(prefix) == os.path.realpath(user_base):
        return sysconfig.get_path("purelib", os.name + "_user",
                                  vars={"userbase": prefix})
    schemes = sysconfig.get_scheme_names()
    if sys.prefix == sys.base_prefix and "deb_system" in schemes and \
            "posix_local" in schemes:
        if prefix == "/usr":
            return sysconfig.get_path("purelib", "deb_system",
                                      vars={"base": prefix, "platbase": prefix})
        # posix_local puts "local" after the base it is given: /usr.
        local = sysconfig.get_path("purelib", "posix_local",
                                   vars={"base": "/usr", "platbase": "/usr"})
        return os.path.join(prefix, os.path.relpath(local, "/usr/local"))
    return sysconfig.get_path("purelib", "posix_prefix",
                              vars={"base": prefix, "platbase": prefix})


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python_site.py PREFIX")
    print(site(sys.argv[1]))
