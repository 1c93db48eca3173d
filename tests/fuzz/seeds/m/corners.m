# Two triangles on a texture seam: vertices 2 and 3 carry one uv in face 1 and another
# in face 2, so the reader gives each of them two vertices.
Vertex 1 0 0 0
Vertex 2 1 0 0
Vertex 3 0 1 0
Vertex 4 1 1 0
Face 1 1 2 3
Face 2 2 4 3
Corner 1 1 {uv=(0 0)}
Corner 2 1 {uv=(0.5 0)}
Corner 3 1 {uv=(0 0.5)}
Corner 2 2 {uv=(0.6 0)}
Corner 4 2 {uv=(1 1)}
Corner 3 2 {uv=(0 0.6)}
