/* The caster map of the document viewer. The viewer calls the functions
 * below after every load of a map page (stations, solutions, clients, IPs,
 * NEAR circles) and again every few seconds for solutions and clients. The
 * file is read twice per page (by the page and by the viewer's injection),
 * so its state lives on window and survives a second run. Every text from
 * the caster is shown as text, never as markup. The map draws without tiles:
 * it needs nothing from the network. */
(function () {
  'use strict';
  var w = window;

  // Loaded through the page's script tag: bring Leaflet from the same folder.
  if (typeof w.L === 'undefined' && document.currentScript && document.readyState === 'loading') {
    var src = document.currentScript.src;
    var base = src.substring(0, src.lastIndexOf('/') + 1);
    document.write('<link rel="stylesheet" href="' + base + 'leaflet.css">');
    document.write('<script src="' + base + 'leaflet.js"><\/script>');
  }

  var s = w.veskMapState || (w.veskMapState = {
    map: null, layer: null, markers: {}, order: [], r1: 10000, r2: 50000, rings: []
  });

  function ready() {
    if (s.map) return true;
    var box = document.getElementById('map');
    if (!box || typeof w.L === 'undefined') return false;
    s.map = w.L.map(box, { attributionControl: false, worldCopyJump: true }).setView([20, 0], 2);
    s.layer = w.L.layerGroup().addTo(s.map);
    return true;
  }

  function num(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  function popup(lines) {
    var box = document.createElement('div');
    lines.forEach(function (line, i) {
      if (i) box.appendChild(document.createElement('br'));
      var b = document.createElement(i ? 'span' : 'b');
      b.textContent = String(line);
      box.appendChild(b);
    });
    return box;
  }

  // Leaflet puts a string tooltip in as markup: hand it an element whose
  // text is the name.
  function label(text) {
    var span = document.createElement('span');
    span.textContent = String(text);
    return span;
  }

  function place(key, name, lat, lon, style, lines) {
    if (!ready()) return null;
    var m = s.markers[key];
    if (m) {
      m.marker.setLatLng([lat, lon]);
      m.marker.setPopupContent(popup(lines));
      return m;
    }
    var marker = w.L.circleMarker([lat, lon], style).bindPopup(popup(lines)).bindTooltip(label(name));
    marker.addTo(s.layer);
    m = { key: key, name: String(name), marker: marker };
    s.markers[key] = m;
    s.order.push(m);
    return m;
  }

  function ring(lat, lon, which) {
    var c = w.L.circle([lat, lon], { radius: which === 1 ? s.r1 : s.r2, color: which === 1 ? '#2a7d2a' : '#2a5d9d',
      weight: 1, fillOpacity: 0.03, interactive: false }).addTo(s.layer);
    s.rings.push({ circle: c, which: which });
  }

  w.clearMarkers = function () {
    if (s.layer) s.layer.clearLayers();
    s.markers = {};
    s.order = [];
    s.rings = [];
    return true;
  };

  w.addCaster = function (name, lat, lon, height, near) {
    lat = num(lat); lon = num(lon);
    var isNear = num(near) === 1;
    var m = place('b:' + name, name, lat, lon,
      { radius: 8, color: '#111', weight: 1, fillColor: isNear ? '#1e64ff' : '#22aa22', fillOpacity: 0.9 },
      [name, (isNear ? 'NEAR stream' : 'Base station'), 'Lat ' + lat + ', Lon ' + lon + ', H ' + num(height) + ' m']);
    if (m && !isNear) { ring(lat, lon, 1); ring(lat, lon, 2); }
    return !!m;
  };

  w.addSolution = function (name, lat, lon, height) {
    return !!place('s:' + name, name, num(lat), num(lon),
      { radius: 6, color: '#111', weight: 1, fillColor: '#ff8800', fillOpacity: 0.9 },
      [name, 'Navigation solution', 'Lat ' + num(lat) + ', Lon ' + num(lon) + ', H ' + num(height) + ' m']);
  };

  w.addClient = function (user, mountPt, ip, lat, lon, height, fix, hdop, sats, age, ggaCount) {
    return !!place('c:' + user + '|' + ip, user, num(lat), num(lon),
      { radius: 6, color: '#111', weight: 1, fillColor: '#e02020', fillOpacity: 0.9 },
      [user, 'Stream: ' + mountPt, 'IP: ' + ip, 'Fix ' + num(fix) + ', HDOP ' + hdop + ', SVs ' + sats + ', Age ' + age,
        'GGA sentences: ' + ggaCount]);
  };

  w.addIP = function (city, country, ip, lat, lon, count, extra) {
    return !!place('i:' + ip, ip, num(lat), num(lon),
      { radius: 4, color: '#555', weight: 1, fillColor: '#9e9e9e', fillOpacity: 0.8 },
      [ip, city + ', ' + country, 'Connections: ' + num(count)]);
  };

  w.addNearCircle = function (region, lat, lon, radius) {
    if (!ready()) return false;
    w.L.circle([num(lat), num(lon)], { radius: num(radius), color: '#1e64ff', weight: 2, fillOpacity: 0.02 })
      .bindTooltip(label(region)).addTo(s.layer);
    return true;
  };

  w.sortMarkers = function () {
    s.order.sort(function (a, b) { return a.name.localeCompare(b.name); });
    return s.order.length;
  };

  w.buildCombo = function () {
    var list = document.getElementById('markerList');
    if (!list) return false;
    while (list.firstChild) list.removeChild(list.firstChild);
    var first = document.createElement('option');
    first.textContent = s.order.length + ' markers';
    first.value = '';
    list.appendChild(first);
    s.order.forEach(function (m) {
      var o = document.createElement('option');
      o.textContent = m.name;
      o.value = m.key;
      list.appendChild(o);
    });
    list.onchange = function () {
      var m = s.markers[list.value];
      if (m && s.map) { s.map.setView(m.marker.getLatLng(), Math.max(s.map.getZoom(), 10)); m.marker.openPopup(); }
    };
    return true;
  };

  w.moveTo = function (lat, lon, zoom) {
    if (!ready()) return false;
    s.map.setView([num(lat), num(lon)], num(zoom) || 2);
    return true;
  };

  w.setR1R2 = function (r1, r2) {
    s.r1 = num(r1);
    s.r2 = num(r2);
    s.rings.forEach(function (r) { r.circle.setRadius(r.which === 1 ? s.r1 : s.r2); });
    return true;
  };
  w.getR1 = function () { return s.r1; };
  w.getR2 = function () { return s.r2; };
})();
