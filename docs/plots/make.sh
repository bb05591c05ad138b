#!/bin/sh
# Draws the reference picture of every kind of plot on the built-in part:
#   docs/plots/make.sh [build/apps/tracera]
# run from the repository's top folder; the pictures land beside this script.
set -e
tracera=${1:-build/apps/tracera}
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  name=$1
  shift
  "$tracera" run "$@" --work "$work/w" --quiet --plot "$out/$name.png" > /dev/null
}
run circle        ScanCircle   "INT,PA,1,10,20,0,25,0,0,UND,15"
run circle-de     ScanCircle   "INT,PA,1,10,20,0,25,0,0,UND,15" --language 1031
run circle-sig    ScanCircle   "EXT,PS,0.5,60,20,0,20,0,0,SIG,P2"
run circle3d      ScanCircle3D "INT,PA,2,250,75,5,0,-0.6,0.8,20,0"
run ellipse       ScanEllipse  "INT,PA,2,160,20,0,15,10,0"
run cylinder      ScanCylinder "INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,15"
run cone          ScanCone     "EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0,UND,15"
run sphere        ScanSphere   "EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15"
run socket        ScanSphere   "INT,0.5,3,210,80,0,0,0,-1,30,1"
run plane         ScanPlane    "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0"
run round-face    ScanCircPlane "PS,0.5,3,260,140,5,0,0,1,36,12"
run line          ScanLine     "PX,0.5,85,130,0,135,130,0,-Y,RWC,2.5"
run contour       ScanUnknown  "C1,S,+X,0.2,200,10,0,0,-1,0,220,10,0,False,USER"

# A segment's pass starts where the probe stands (0, 0, 100 at the start of a
# run): a flat landing under it carries the path's one segment.
cat > "$work/landing.json" <<'JSON'
{"features": [{"type": "plane", "name": "landing", "centre": [0, 0, 99], "axis": [0, 0, 1], "width": 60,
               "thickness": 10, "lobes": 2, "lobeAmplitude": 0.004, "noise": 0.0005}]}
JSON
run segment       ScanSegment  "0.5,AM X20,Y10,Z100" --scene "$work/landing.json"
