/* The caster's map pages are written for the web map service's script
 * (google.maps). That script needs a key and the network; without one of
 * them the pages still draw their markers, circles and paths, on the local
 * Leaflet library and without map tiles. veskMaps.start() decides which. */
(function () {
  'use strict';

  function toLatLng(p) {
    if (!p) return L.latLng(0, 0);
    if (typeof p.lat === 'function') return L.latLng(p.lat(), p.lng());
    return L.latLng(Number(p.lat), Number(p.lng));
  }

  function LatLng(lat, lng) {
    this._lat = Number(lat);
    this._lng = Number(lng);
  }
  LatLng.prototype.lat = function () { return this._lat; };
  LatLng.prototype.lng = function () { return this._lng; };
  LatLng.prototype.toString = function () { return '(' + this._lat + ', ' + this._lng + ')'; };

  var ControlPosition = {
    TOP_LEFT: 1, TOP_CENTER: 2, TOP: 2, TOP_RIGHT: 3, LEFT_CENTER: 4, LEFT_TOP: 5, LEFT: 5,
    LEFT_BOTTOM: 6, RIGHT_TOP: 7, RIGHT: 7, RIGHT_CENTER: 8, RIGHT_BOTTOM: 9, BOTTOM_LEFT: 10,
    BOTTOM_CENTER: 11, BOTTOM: 11, BOTTOM_RIGHT: 12
  };
  function cornerOf(position) {
    switch (position) {
      case 1: case 2: case 5: return 'topleft';
      case 3: case 7: case 8: return 'topright';
      case 4: case 6: case 10: case 11: return 'bottomleft';
      default: return 'bottomright';
    }
  }

  // map.controls[position].push(element) puts the element in that corner.
  function ControlList(map, position) {
    this._map = map;
    this._corner = cornerOf(position);
    this.length = 0;
  }
  ControlList.prototype.push = function (element) {
    var Holder = L.Control.extend({ onAdd: function () { return element; } });
    new Holder({ position: this._corner }).addTo(this._map._l);
    this[this.length] = element;
    this.length += 1;
    return this.length;
  };

  function GMap(element, options) {
    options = options || {};
    var centre = toLatLng(options.center);
    this._l = L.map(element, { attributionControl: false, zoomSnap: 1 })
      .setView(centre, options.zoom === undefined ? 2 : Number(options.zoom));
    this.controls = [];
    for (var p = 0; p <= 12; ++p) this.controls[p] = new ControlList(this, p);
  }
  GMap.prototype.setCenter = function (p) { this._l.panTo(toLatLng(p)); };
  GMap.prototype.panTo = GMap.prototype.setCenter;
  GMap.prototype.getCenter = function () { var c = this._l.getCenter(); return new LatLng(c.lat, c.lng); };
  GMap.prototype.setZoom = function (z) { this._l.setZoom(Number(z)); };
  GMap.prototype.getZoom = function () { return this._l.getZoom(); };
  GMap.prototype.setMapTypeId = function () {};
  GMap.prototype.addListener = function (name, fn) { this._l.on(name, function () { fn(); }); };

  function iconOf(icon) {
    if (!icon) return new L.Icon.Default();
    var url = typeof icon === 'string' ? icon : icon.url;
    var w = 40, h = 40;
    if (icon.scaledSize) { w = Number(icon.scaledSize.width); h = Number(icon.scaledSize.height); }
    return L.icon({ iconUrl: url, iconSize: [w, h], iconAnchor: [w / 2, h], popupAnchor: [0, -h * 0.8] });
  }

  function Marker(options) {
    options = options || {};
    this._l = L.marker(toLatLng(options.position), { title: options.title === undefined ? '' : String(options.title),
      icon: iconOf(options.icon) });
    if (options.map) this.setMap(options.map);
  }
  Marker.prototype.setMap = function (map) {
    if (map) this._l.addTo(map._l); else this._l.remove();
    this._map = map;
  };
  Marker.prototype.getPosition = function () { var p = this._l.getLatLng(); return new LatLng(p.lat, p.lng); };
  Marker.prototype.setPosition = function (p) { this._l.setLatLng(toLatLng(p)); };
  Marker.prototype.setTitle = function (t) { if (this._l._icon) this._l._icon.title = String(t); };
  Marker.prototype.addListener = function (name, fn) { this._l.on(name, function () { fn(); }); };

  function InfoWindow(options) {
    options = options || {};
    this._content = options.content === undefined ? '' : options.content;
    this._l = null;
  }
  InfoWindow.prototype.setContent = function (c) { this._content = c; if (this._l) this._l.setContent(c); };
  // open({anchor, map}) or open(map, anchor)
  InfoWindow.prototype.open = function (a, b) {
    var map = a && a.map !== undefined && !(a instanceof GMap) ? a.map : a;
    var anchor = a && a.anchor !== undefined ? a.anchor : b;
    if (!map && anchor) map = anchor._map;
    if (!map) return;
    var where = anchor ? anchor._l.getLatLng() : map._l.getCenter();
    this._l = L.popup({ maxWidth: 700 }).setLatLng(where).setContent(this._content).openOn(map._l);
  };
  InfoWindow.prototype.close = function () { if (this._l) this._l.remove(); };

  function Circle(o) {
    o = o || {};
    this._l = L.circle(toLatLng(o.center), { radius: Number(o.radius) || 0, color: o.strokeColor,
      opacity: o.strokeOpacity, weight: o.strokeWeight, fillColor: o.fillColor, fillOpacity: o.fillOpacity });
    if (o.map) this.setMap(o.map);
  }
  Circle.prototype.setMap = function (map) { if (map) this._l.addTo(map._l); else this._l.remove(); };

  function Polyline(o) {
    o = o || {};
    var points = (o.path || []).map(toLatLng);
    this._l = L.polyline(points, { color: o.strokeColor, opacity: o.strokeOpacity, weight: o.strokeWeight });
    if (o.map) this.setMap(o.map);
  }
  Polyline.prototype.setMap = function (map) { if (map) this._l.addTo(map._l); else this._l.remove(); };

  function Size(w, h) { this.width = w; this.height = h; }
  function Point(x, y) { this.x = x; this.y = y; }

  var shim = {
    Map: GMap, LatLng: LatLng, Marker: Marker, InfoWindow: InfoWindow, Circle: Circle, Polyline: Polyline,
    Size: Size, Point: Point, ControlPosition: ControlPosition,
    MapTypeId: { ROADMAP: 'roadmap', SATELLITE: 'satellite', HYBRID: 'hybrid', TERRAIN: 'terrain' },
    event: { addListener: function (target, name, fn) { target.addListener(name, fn); } },
    isShim: true
  };

  function keyOf(url) {
    var m = /[?&]key=([^&]*)/.exec(url);
    return m ? decodeURIComponent(m[1]) : '';
  }

  // Runs init once with the vendor's script when a key is given and the script
  // loads, else (no key, no network, a refused key) with the local shim. The
  // element ids are emptied before a second start so the shim draws afresh.
  function start(url, init, elementIds) {
    var ids = elementIds || ['map'];
    var shimmed = false;
    var ready = false;
    var timer = null;
    function useShim() {
      if (shimmed) return;
      shimmed = true;
      if (timer) clearTimeout(timer);
      window.google = { maps: shim };
      ids.forEach(function (id) {
        var e = document.getElementById(id);
        if (e) { var fresh = e.cloneNode(false); e.parentNode.replaceChild(fresh, e); }
      });
      init();
    }
    var key = keyOf(url);
    if (!key || key === 'XXX' || typeof L === 'undefined') {
      if (typeof L === 'undefined') return;
      useShim();
      return;
    }
    window.gm_authFailure = useShim;
    window.__veskGoogleReady = function () {
      if (shimmed || ready) return;
      ready = true;
      clearTimeout(timer);
      init();
    };
    var s = document.createElement('script');
    s.src = url + (url.indexOf('?') < 0 ? '?' : (/[?&]$/.test(url) ? '' : '&')) + 'callback=__veskGoogleReady';
    s.async = true;
    s.onerror = useShim;
    timer = setTimeout(function () { if (!ready) useShim(); }, 10000);
    document.head.appendChild(s);
  }

  window.veskMaps = { shim: shim, start: start, keyOf: keyOf };
})();
