# A program written against Hamlib, through Debian's Python binding
# (python3-libhamlib2), as a client of the network rig at 127.0.0.1:PORT.
# One line per step: the step, what it returned, Hamlib's error status.
# Usage: /usr/bin/python3 hamlib_client.py PORT
import sys

import Hamlib

Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)
rig = Hamlib.Rig(Hamlib.RIG_MODEL_NETRIGCTL)
rig.set_conf("rig_pathname", "127.0.0.1:" + sys.argv[1])


def step(name, value=None):
    print(name, repr(value), rig.error_status)


step("open", rig.open())
step("get_freq", rig.get_freq())
# Hamlib's own example program turns VFO mode on: every later command that
# acts on a VFO names it.
step("set_vfo_opt 1", rig.set_vfo_opt(1))
step("set_freq 435 MHz", rig.set_freq(Hamlib.RIG_VFO_CURR, 435000000))
step("get_freq", rig.get_freq())
step("set_mode FM", rig.set_mode(Hamlib.RIG_MODE_FM))
step("get_mode", rig.get_mode())
step("get_info", rig.get_info())
step("set_freq 145.5 MHz", rig.set_freq(Hamlib.RIG_VFO_CURR, 145500000))
step("get_freq", rig.get_freq())
step("set_vfo_opt 0", rig.set_vfo_opt(0))
step("set_freq 440 MHz", rig.set_freq(Hamlib.RIG_VFO_CURR, 440000000))
step("get_freq", rig.get_freq())
step("close", rig.close())
