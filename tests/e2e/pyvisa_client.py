# A lab script written against PyVISA with its pure-Python backend (Debian's
# python3-pyvisa and python3-pyvisa-py), as a client of the SCPI server at
# 127.0.0.1:PORT over a raw socket. One line per step: the step and what it
# returned.
# Usage: /usr/bin/python3 pyvisa_client.py PORT
import sys

import pyvisa

rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP::127.0.0.1::%s::SOCKET" % sys.argv[1], read_termination="\n",
                        write_termination="\n", timeout=10000)


def step(name, value):
    print(name, repr(value))


step("*IDN?", inst.query("*IDN?"))
step("set 435 MHz", inst.write("FREQ 435 MHZ"))
step("*OPC?", inst.query("*OPC?"))
step("FREQ?", float(inst.query("FREQ?")))
step("FREQ? MIN;MAX", inst.query("FREQ? MIN;:FREQ? MAX"))
step("set 145.5 MHz", inst.write("SOUR:FREQ:CW 145.5MHz"))
step("SYST:ERR:COUN?", int(inst.query("SYST:ERR:COUN?")))
step("SYST:ERR?", inst.query("SYST:ERR?"))
step("SYST:ERR?", inst.query("SYST:ERR?"))
step("FREQ?", inst.query_ascii_values("FREQ?"))
inst.close()
rm.close()
