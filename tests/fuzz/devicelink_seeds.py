#!/usr/bin/env python3
# Writes the hand-made seeds of the devicelink fuzz target, each named after
# what it shows, from the values the target consumes in order (see
# devicelink_fuzz.cpp). FuzzedDataProvider takes integers from the end of the
# input, first byte most significant, ceil(bits(range) / 8) bytes per value.
#   tests/fuzz/devicelink_seeds.py tests/fuzz/corpus/devicelink
import sys, os
U32=0xFFFFFFFF
class Tape:
    def __init__(s): s.b=[]
    def v(s, value, lo, hi):
        r=hi-lo; n=0
        while n*8 < 64 and (r >> (n*8)) > 0: n+=1
        x=value-lo; assert 0<=x<=r
        s.b += [(x >> (8*(n-1-i))) & 0xFF for i in range(n)]
        return s
    def u32(s, x): return s.v(x,0,U32)
    def bool(s, x): return s.v(1 if x else 0,0,255)
    def data(s): return bytes(reversed(s.b))
def setup(t, log=True, bound=True, tns=5, dataEndpoints=True, rebootMs=1500):
    t.bool(log).bool(bound).u32(tns).bool(dataEndpoints).v(rebootMs,0,12000)
def op(t, address, kind): t.u32(address).v(kind,0,6)
def out_ok(t, ok=True, ms=0): t.v(1 if ok else 0,0,7).v(ms,0,600).v(1,0,15)
def in_ack(t, tns_back, words, ok=True, ms=0, ack=True, stale=0):
    # words: list of values from word 2 on (address, count, payload...)
    t.v(1 if ok else 0,0,7).v(ms,0,300).v(1,0,3).v(2+len(words),0,1030)
    t.bool(ack)
    t.v(tns_back,0,3)
    for i,w in enumerate(words):
        if i==1: t.v(w,0,1100)
        else: t.u32(w)
    t.v(1,0,9)
seeds={}
# A register write the instrument acknowledges.
t=Tape(); setup(t); op(t,0x10,0); t.u32(0x1); out_ok(t); in_ack(t,1,[0x10,1]); seeds['register_write_acknowledged']=t
# A register read answered with its value.
t=Tape(); setup(t); op(t,0x00,1); out_ok(t); in_ack(t,1,[0x00,1,0x00020300]); seeds['register_read_answered']=t
# A stale reply (older tns) dropped, then the right one.
t=Tape(); setup(t); op(t,0x14,1); out_ok(t); in_ack(t,2,[0x14,1,0xDEAD]); in_ack(t,1,[0x14,1,0x4003]); seeds['register_read_after_stale_reply']=t
# A FIFO read whose reply carries the words it announces.
t=Tape(); setup(t); op(t,0,3); t.v(16,0,4100); out_ok(t); in_ack(t,0,[0x2A,4,1,2,3,4]); seeds['fifo_read_carries_its_words']=t
# A FIFO read whose reply announces more words than it carries.
t=Tape(); setup(t); op(t,0,3); t.v(64,0,4100); out_ok(t); in_ack(t,0,[0x2A,9,1,2]); seeds['fifo_read_announces_more_than_it_carries']=t
# The request cannot be sent for the whole 2 s window.
t=Tape(); setup(t); op(t,0x10,0); t.u32(1)
for _ in range(4): out_ok(t, ok=False, ms=600)
seeds['request_never_sent']=t
out=sys.argv[1]
for name,t in seeds.items():
    open(os.path.join(out,name),'wb').write(t.data())
