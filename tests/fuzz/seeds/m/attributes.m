Vertex 1 0 0 0 {normal=(0 0 1) uv=(0.5 0.5) wid=3 father=(1 2) x=(1 (2) 3)}
Vertex 2 1 0 0
Vertex 3 0 1 0
Face 1 1 2 3 {rgb=(1 0 0) tag=300 foo=(1}
Corner 1 1 {uv=(0 0)}
Corner 1 1 {uv=(0.000001 0)}
