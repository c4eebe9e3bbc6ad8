// The page side of the bridge. Runs inside the same function scope as Qt's
// qwebchannel.js, so QWebChannel is not left behind as a page global.
"use strict";
if (!window.velmora) {
  var api = {};
  // The bridge's own texts are made and read with JSON as it was when the
  // document was created, whatever the page does to it later; a call's
  // arguments are written with the page's JSON.stringify of the moment.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  // The document's own address, as it was created: Chromium's error page
  // has its own, although the window's address stays the one that failed.
  var address = String(location.href);
  var token = null;
  // Texts of calls too long for the web channel, by batch number, until the
  // program has taken them with takeParcel, whole or a slice at a time.
  // Each is kept as the parts it was made of: JSON.stringify's long text
  // is sliced where it lies, not copied into one string first.
  var parcels = new Map();
  var velmora = { api: api };
  // The UTF-16 unit at `at` of a parcel's text.
  var unitAt = function (parcel, at) {
    for (var i = 0, start = 0; i < parcel.parts.length; start += parcel.parts[i++].length) {
      if (at < start + parcel.parts[i].length) return parcel.parts[i].charCodeAt(at - start);
    }
    return 0;
  };
  var isHighSurrogate = function (unit) { return unit >= 0xd800 && unit <= 0xdbff; };
  // The text's units from `from` to `from + count`, where a slice that
  // would end between the two halves of a pair ends after it instead, and
  // the next one begins after it: each slice crosses whole.
  Object.defineProperty(velmora, "takeParcel", {
    value: function (doc, number, from, count) {
      var parcel = doc === token ? parcels.get(number) : undefined;
      if (parcel === undefined) return null;
      var to = Math.min(parcel.length, from + count);
      if (to >= parcel.length) parcels.delete(number);
      if (from > 0 && isHighSurrogate(unitAt(parcel, from - 1))) ++from;
      if (to < parcel.length && isHighSurrogate(unitAt(parcel, to - 1))) ++to;
      var slice = "";
      for (var i = 0, start = 0; i < parcel.parts.length && start < to; start += parcel.parts[i++].length) {
        var part = parcel.parts[i];
        if (start + part.length > from) slice += part.slice(Math.max(from - start, 0), to - start);
      }
      return slice;
    },
  });
  Object.defineProperty(window, "velmora", {
    value: Object.freeze(velmora),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  // The ready event fires once the methods are in place and the document has
  // been parsed, so that the page's own scripts have registered for it.
  var ready = function () {
    var fire = function () { window.dispatchEvent(new Event("velmoraready")); };
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", fire, { once: true });
    } else {
      setTimeout(fire, 0);
    }
  };
  var transport = typeof qt === "object" && qt && qt.webChannelTransport;
  if (!transport) {
    // No channel in this frame: the event still fires, with no methods.
    ready();
  } else {
    // A token of this document's own: answers meant for an earlier document
    // of the page are never taken for ours.
    var bytes = new Uint32Array(4);
    crypto.getRandomValues(bytes);
    token = Array.prototype.map.call(bytes, function (b) { return b.toString(16); }).join("-");
    var pending = new Map();
    var nextId = 1;
    // Calls made in one turn of the page's event loop go to the program
    // together, as one numbered batch; each still settles on its own. A
    // batch the program cannot read is answered by its number: the page
    // then names its calls still waiting, and each is answered as refused.
    var outbox = [];
    var batches = new Map(); // number -> [[id, method], ...] of calls not yet settled
    var nextBatch = 1;
    new QWebChannel(transport, function (channel) {
      var bridge = channel.objects.velmoraBridge;
      if (!bridge) { ready(); return; }
      // Above this many characters, the text waits to be taken.
      var direct = 16384;
      var flush = function () {
        var number = nextBatch++;
        var parts = ["["];
        var names = [];
        outbox.forEach(function (entry, i) {
          if (i) parts.push(",");
          parts.push("[" + entry.id + "," + entry.quoted + ",", entry.text, "]");
          names.push([entry.id, entry.name]);
          pending.get(entry.id).batch = number;
        });
        parts.push("]");
        var length = parts.reduce(function (sum, part) { return sum + part.length; }, 0);
        outbox = [];
        batches.set(number, names);
        if (length <= direct) {
          bridge.call(token, number, parts.join(""));
        } else {
          parcels.set(number, { parts: parts, length: length });
          bridge.offer(token, number, length);
        }
      };
      // Forgets a batch once none of its calls waits any more.
      var settledIn = function (number) {
        var names = batches.get(number);
        if (names && !names.some(function (n) { return pending.has(n[0]); })) batches.delete(number);
      };
      // A long result comes in pieces before its outcome: parts of its
      // text, or arrays of its next elements, each read as it comes.
      var pieces = new Map(); // id -> { texts: [...] } or { elements: [...] }
      bridge.answer_piece.connect(function (doc, id, piece, elements) {
        if (doc !== token) return;
        var got = pieces.get(id);
        if (!got) pieces.set(id, (got = elements ? { elements: [] } : { texts: [] }));
        if (!elements) {
          got.texts.push(piece);
          return;
        }
        if (got.failure) return;
        try {
          var next = parse(piece);
          for (var i = 0; i < next.length; i++) got.elements.push(next[i]);
        } catch (e) {
          got.failure = e;
        }
      });
      bridge.settled.connect(function (doc, text) {
        if (doc !== token) return;
        var outcomes;
        try {
          outcomes = parse(text);
        } catch (e) {
          return;
        }
        outcomes.forEach(function (o) {
          if (o[1] === 2) {
            var names = batches.get(o[0]);
            batches.delete(o[0]);
            parcels.delete(o[0]);
            var waiting = (names || []).filter(function (n) { return pending.has(n[0]); });
            if (waiting.length) bridge.refuse(token, stringify(waiting), String(o[2]));
            return;
          }
          var call = pending.get(o[0]);
          if (!call) return;
          pending.delete(o[0]);
          if (call.batch !== null) settledIn(call.batch);
          var got = pieces.get(o[0]);
          pieces.delete(o[0]);
          if (o[1] === 3) {
            var value;
            try {
              if (!got) throw new Error("no part of it came");
              if (got.failure) throw got.failure;
              value = got.elements || parse(got.texts.join(""));
            } catch (e) {
              call.reject(new Error("the answer could not be read: " + e.message));
              return;
            }
            call.resolve(value);
          } else if (o[1]) call.resolve(o[2]);
          else call.reject(new Error(o[2]));
        });
      });
      bridge.hello(token, address, function (names) {
        (names || []).forEach(function (name) {
          var quoted = stringify(name);
          api[name] = function () {
            var args = Array.prototype.slice.call(arguments);
            return new Promise(function (resolve, reject) {
              var text;
              try {
                text = JSON.stringify(args);
              } catch (e) {
                reject(new Error(name + ": the arguments cannot be sent: " + e.message));
                return;
              }
              var id = nextId++;
              pending.set(id, { resolve: resolve, reject: reject, batch: null });
              if (outbox.push({ id: id, name: name, quoted: quoted, text: text }) === 1) queueMicrotask(flush);
            });
          };
        });
        ready();
      });
    });
  }
}
