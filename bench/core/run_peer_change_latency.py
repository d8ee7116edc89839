#!/usr/bin/env python3
"""How soon a change by the other person reaches an open account: two corvane-peer processes on one
relay, "client" and "peer". For each kind of change the peer makes (a text message, a friend's
acceptance, a vote, a role change) the time from the peer being told to make it until the client's
event socket carries its event, over fresh accounts in each run; medians and the slowest, in ms.
The peer's own call is inside each time; its median is printed on the last line.

Usage: run_peer_change_latency.py <build dir> [runs] [samples a run]
"""
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


class Side:
    def __init__(self, build, work, relay, name):
        env = dict(os.environ, CORVANE_CORE_LIBRARY=os.path.join(build, "lib", "libcorvane_core.so"))
        self.proc = subprocess.Popen(
            [os.path.join(build, "bin", "corvane-peer"), "--dir", os.path.join(work, name), "--relay", relay,
             "--nickname", name],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True,
            bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.id = self.line()["user_id"]

    def _read(self):
        for text in self.proc.stdout:
            self.lines.put((time.monotonic(), json.loads(text)))

    def line(self, with_time=False):
        at, value = self.lines.get(timeout=60)
        return (at, value) if with_time else value

    def send(self, cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()

    def run(self, cmd):
        self.send(cmd)
        return self.line()

    def call(self, method, args):
        reply = self.run({"cmd": "call", "method": method, "args": args})["reply"]
        if isinstance(reply, dict) and reply.get("code", 0) != 0:
            raise RuntimeError(method + ": " + json.dumps(reply))
        return reply

    def quit(self):
        self.send({"cmd": "quit"})
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def timed(client, peer, event, contains, act, spent):
    """Milliseconds from telling the peer to act until the client's matching event."""
    client.run({"cmd": "events"})
    client.send({"cmd": "wait", "event": event, "contains": contains, "timeout_ms": 20000})
    time.sleep(0.05)  # the client is waiting before the peer acts
    start = time.monotonic()
    act()
    spent.append((time.monotonic() - start) * 1000)
    at, got = client.line(with_time=True)
    if got.get("error"):
        raise RuntimeError("the client never saw " + event)
    return (at - start) * 1000


def one_run(build, samples, results, spent):
    work = tempfile.mkdtemp(prefix="corvane-latency.")
    relay = os.path.join(work, "relay")
    os.makedirs(relay)
    client = Side(build, work, relay, "client")
    peer = Side(build, work, relay, "peer")
    try:
        client.call("http.addFriend", {"chat_id": peer.id, "message": "hi"})
        peer.run({"cmd": "wait", "event": "friendRequest", "timeout_ms": 20000})
        results["acceptance"].append(
            timed(client, peer, "friendRequestAccept", "", lambda: peer.call("http.acceptFriend", client.id),
                  spent))
        group = peer.call("storage.http.createGroup",
                          {"group_name": "Bench", "group_avatar": "", "description": "",
                           "invited_members": [client.id]})["data"]["local_group_id"]
        client.run({"cmd": "wait", "event": "groupInviteReceived", "timeout_ms": 20000})
        time.sleep(0.3)
        for i in range(samples):
            text = "note %d" % i
            results["message"].append(timed(
                client, peer, "chatMessageNew", text,
                lambda: peer.call("net.sendPlainTextChat",
                                  {"chat_id": client.id, "chat_type": "P", "text": text, "content_type": "text"}),
                spent))
            results["role"].append(timed(
                client, peer, "groupLoadFromDB", "",
                lambda: peer.call("chat.promoteToAdmin" if i % 2 == 0 else "chat.revokeAdmin",
                                  {"local_group_id": group, "target_user_id": client.id}),
                spent))
            peer.call("net.sendPollChat", {"local_group_id": group, "title": "Q%d" % i, "description": "",
                                           "options": ["x", "y"], "mode": "public", "multi_select": 0,
                                           "close_time": 0})
            polls = [m for m in peer.call("storage.getMessages", {"chat_id": group, "limit": 50})["data"]
                     if m["content_type"] == "poll"]
            poll = max(polls, key=lambda m: m["timestamp"])
            client.run({"cmd": "wait", "event": "chatMessageNew", "contains": poll["client_message_id"],
                        "timeout_ms": 20000})
            time.sleep(0.3)
            results["vote"].append(timed(
                client, peer, "chatMessageNew", poll["client_message_id"],
                lambda: peer.call("poll.vote", {"local_group_id": group, "sender_id": poll["sender_id"],
                                                "poll_id": poll["client_message_id"], "option_index": 1}),
                spent))
    finally:
        client.quit()
        peer.quit()
        shutil.rmtree(work, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {"message": [], "acceptance": [], "vote": [], "role": []}
    spent = []
    for _ in range(runs):
        one_run(build, samples, results, spent)
    for kind, times in results.items():
        print("%-10s n=%-3d median %7.1f ms  max %7.1f ms" % (kind, len(times), statistics.median(times),
                                                             max(times)))
    print("the peer's own call: median %.1f ms" % statistics.median(spent))


if __name__ == "__main__":
    main()
