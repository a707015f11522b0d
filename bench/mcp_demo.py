#!/usr/bin/env python3
"""The README's demo done through corvane-mcp's tools, counting the bytes an agent reads.

  bench/mcp_demo.py MCP_BIN BASE_URL API_KEY [--fields] [--all-cases]

Starts MCP_BIN, opens a 2025-11-25 session, and calls the tools the demo's commands map to:
spaces_create, cases_create (twice), notes_create, cases_list (the space's cases, limit 1,
all pages), files_upload, files_download and users_me. --fields asks cases_list for the titles
only; --all-cases adds cases_list with all=true over every case of the service. Prints one JSON
object: the bytes of the tools/list result, of each call's result, and their sum.
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    mcp, base_url, key = sys.argv[1:4]
    with_fields = "--fields" in sys.argv
    all_cases = "--all-cases" in sys.argv
    root = tempfile.mkdtemp(prefix="corvane-mcp-demo-")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root,
           "XDG_CONFIG_HOME": os.path.join(root, "config"),
           "CORVANE_BASE_URL": base_url, "CORVANE_API_KEY": key}
    server = subprocess.Popen([mcp, "--files-root", root], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, env=env, text=True)
    next_id = [0]

    def ask(method, params):
        next_id[0] += 1
        line = json.dumps({"jsonrpc": "2.0", "id": next_id[0], "method": method,
                           "params": params})
        server.stdin.write(line + "\n")
        server.stdin.flush()
        reply = server.stdout.readline()
        result = json.loads(reply)["result"]
        return result, len(json.dumps(result, separators=(",", ":"), ensure_ascii=False)
                           .encode())

    calls = []

    def call(name, arguments):
        result, size = ask("tools/call", {"name": name, "arguments": arguments})
        if result.get("isError"):
            sys.exit(f"mcp_demo: {name} failed: {result['content'][0]['text']}")
        calls.append({"tool": name, "bytes": size})
        return json.loads(result["content"][0]["text"])

    ask("initialize", {"protocolVersion": "2025-11-25", "capabilities": {},
                       "clientInfo": {"name": "mcp-demo", "version": "1"}})
    _, list_bytes = ask("tools/list", {})
    space = call("spaces_create", {"data": {"name": "Demo space"}})["id"]
    case = call("cases_create", {"data": {"space_id": space, "title": "Printer on fire"}})["id"]
    call("cases_create", {"data": {"space_id": space, "title": "Toner low"}})
    call("notes_create", {"data": {"space_id": space, "case_id": case,
                                   "body": "Extinguisher applied."}})
    listing = {"space_id": space, "limit": 1, "all": True}
    if with_fields:
        listing["fields"] = ["title"]
    call("cases_list", listing)
    with open(os.path.join(root, "report.txt"), "w") as report:
        report.write("hello from the corvane demo\n")
    file_id = call("files_upload", {"path": "report.txt", "space_id": space})["id"]
    call("files_download", {"id": file_id, "path": "copy.txt"})
    call("users_me", {})
    if all_cases:
        call("cases_list", {"all": True, **({"fields": ["title"]} if with_fields else {})})
    server.stdin.close()
    server.wait()
    print(json.dumps({"tools_list_bytes": list_bytes,
                      "results_bytes": sum(c["bytes"] for c in calls), "calls": calls}))


if __name__ == "__main__":
    main()
