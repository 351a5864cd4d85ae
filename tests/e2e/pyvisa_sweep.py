# A lab script written against PyVISA with its pure-Python backend: a sweep
# and a list on the SCPI server at 127.0.0.1:PORT, each run once and waited
# for with *OPC?, then the error queue read. One line per step: the step and
# what it returned.
# Usage: /usr/bin/python3 pyvisa_sweep.py PORT
import sys

import pyvisa

rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP::127.0.0.1::%s::SOCKET" % sys.argv[1], read_termination="\n",
                        write_termination="\n", timeout=10000)


def step(name, value):
    print(name, repr(value))


inst.write("FREQ:MODE SWE")
inst.write("FREQ:STAR 430 MHz;STOP 440 MHz")
inst.write("SWE:POIN 5;DWEL 2 ms")
step("SWE:POIN?", int(inst.query("SWE:POIN?")))
step("SWE:DWEL?", float(inst.query("SWE:DWEL?")))
inst.write("INIT")
step("*OPC?", inst.query("*OPC?"))
step("FREQ?", float(inst.query("FREQ?")))
inst.write("LIST:FREQ 435e6,432.5e6,145.5e6")
inst.write("FREQ:MODE LIST;:INIT")
step("SYST:ERR?", inst.query("SYST:ERR?"))
inst.write("LIST:FREQ 435e6,432.5e6;DWEL 0.002,0.003")
step("LIST:POIN?", int(inst.query("LIST:POIN?")))
step("LIST:FREQ?", inst.query_ascii_values("LIST:FREQ?"))
inst.write("INIT")
step("*OPC?", inst.query("*OPC?"))
step("FREQ?", float(inst.query("FREQ?")))
step("SYST:ERR?", inst.query("SYST:ERR?"))
inst.close()
rm.close()
