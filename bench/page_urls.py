#!/usr/bin/env python3
"""Walks every page of a list on a running service and writes a curl config that fetches the
same URLs, in the same order and with the same query encoding (names sorted), in one curl
process: the peer of `corvane RESOURCE list --all` in the paging benchmark.

Usage: bench/page_urls.py BASE_URL API_KEY RESOURCE LIMIT > pages.curl
Prints the number of pages on stderr.
"""
import json
import sys
import urllib.parse
import urllib.request


def main():
    base_url, api_key, resource, limit = sys.argv[1:5]
    header = "Authorization: Bearer " + api_key
    query = {"limit": limit}
    urls = []
    while True:
        url = "%s/api/v1/public/%s?%s" % (base_url, resource,
                                          urllib.parse.urlencode(sorted(query.items())))
        urls.append(url)
        request = urllib.request.Request(url, headers={"Authorization": "Bearer " + api_key})
        with urllib.request.urlopen(request) as reply:
            page = json.load(reply)
        cursor = page.get("next_cursor")
        if not page.get("has_more") or not cursor:
            break
        query["cursor"] = cursor
    print('header = "%s"' % header)
    for url in urls:
        print('url = "%s"' % url)
    print(len(urls), file=sys.stderr)


if __name__ == "__main__":
    main()
