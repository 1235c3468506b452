<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>UiText</name>
    <message>
        <source>Cannot Move to Trash</source>
        <translation>No se puede mover a la Papelera</translation>
    </message>
    <message>
        <source>Some Files Cannot Be Moved to Trash</source>
        <translation>Algunos archivos no se pueden mover a la Papelera</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Permanently delete %1 items</source>
        <translation>Eliminar permanentemente %1 elementos</translation>
    </message>
    <message>
        <source>%1 selected items are on locations without a Trash.</source>
        <translation>%1 elementos seleccionados están en ubicaciones sin Papelera.</translation>
    </message>
    <message>
        <source>Delete %1 selected</source>
        <translation>Eliminar %1 seleccionados</translation>
    </message>
    <message>
        <source>Permanently delete %1 disk items</source>
        <translation>Eliminar permanentemente %1 elementos del disco</translation>
    </message>
    <message>
        <source>%1 items are selected. %2 of them are on locations without a Trash.</source>
        <translation>Hay %1 elementos seleccionados. %2 de ellos están en ubicaciones sin Papelera.</translation>
    </message>
    <message>
        <source>If you delete the disk items, they cannot be restored from the Trash.</source>
        <translation>Si elimina los elementos del disco, no se podrán restaurar desde la Papelera.</translation>
    </message>
    <message>
        <source>Affected locations:</source>
        <translation>Ubicaciones afectadas:</translation>
    </message>
    <message>
        <source>%1  %2 items / %3</source>
        <translation>%1  %2 elementos / %3</translation>
    </message>
    <message>
        <source>Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose permanent deletion.</source>
        <translation>Los archivos seleccionados se moverán a la Papelera. Los elementos en riesgo solo se eliminan si elige explícitamente la eliminación permanente.</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Mover a la carpeta</translation>
    </message>
    <message>
        <source>Delete %1 item(s), freeing %2</source>
        <translation>Eliminar %1 elemento(s) y liberar %2</translation>
    </message>
    <message>
        <source>Mode: Cloud file deletion</source>
        <translation>Modo: eliminación de archivos en la nube</translation>
    </message>
    <message>
        <source>Removal method: Remove permanently</source>
        <translation>Método de eliminación: eliminar permanentemente</translation>
    </message>
    <message>
        <source>Mode: Move to %1</source>
        <translation>Modo: mover a %1</translation>
    </message>
    <message>
        <source>Removal method: Move to Trash</source>
        <translation>Método de eliminación: mover a la Papelera</translation>
    </message>
    <message>
        <source>This will delete the selected items from the cloud account. Recovery depends on the cloud provider&apos;s recycle bin or version history.</source>
        <translation>Esto eliminará los elementos seleccionados de la cuenta en la nube. La recuperación depende de la papelera o del historial de versiones del proveedor.</translation>
    </message>
    <message>
        <source>This operation cannot be undone. The selected items cannot be recovered afterwards.</source>
        <translation>Esta operación no se puede deshacer. Los elementos seleccionados no se podrán recuperar después.</translation>
    </message>
    <message>
        <source>Items on the following locations cannot be moved to the Trash and will be deleted permanently:
%1</source>
        <translation>Los elementos de las siguientes ubicaciones no se pueden mover a la Papelera y se eliminarán permanentemente:
%1</translation>
    </message>
    <message>
        <source>The Trash on the following locations may not have enough space:
%1</source>
        <translation>Es posible que la Papelera de las siguientes ubicaciones no tenga espacio suficiente:
%1</translation>
    </message>
    <message>
        <source>Confirm Delete</source>
        <translation>Confirmar eliminación</translation>
    </message>
    <message>
        <source>Security software detected:
%1
Adding this program to the trust list is recommended.</source>
        <translation>Software de seguridad detectado:
%1
Se recomienda añadir este programa a la lista de confianza.</translation>
    </message>
    <message>
        <source>Program path: %1</source>
        <translation>Ruta del programa: %1</translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation>Copiar ruta</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Deleting Files...</source>
        <translation>Eliminando archivos...</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Cancelando...</translation>
    </message>
    <message>
        <source>Deleted (%1)</source>
        <translation>Eliminados (%1)</translation>
    </message>
    <message>
        <source>Failed (%1)</source>
        <translation>Fallidos (%1)</translation>
    </message>
    <message>
        <source>...and %1 more not shown</source>
        <translation>...y %1 más no mostrados</translation>
    </message>
    <message>
        <source>Current: %1</source>
        <translation>Actual: %1</translation>
    </message>
    <message>
        <source>Delete Complete</source>
        <translation>Eliminación completada</translation>
    </message>
    <message>
        <source>Cancelled. %1 files remaining unprocessed.</source>
        <translation>Cancelado. Quedan %1 archivos sin procesar.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Time: %1
Mode: %2
Selected: %3 files</source>
        <translation>Hora: %1
Modo: %2
Seleccionados: %3 archivos</translation>
    </message>
    <message>
        <source>Interrupted Delete Detected</source>
        <translation>Eliminación interrumpida detectada</translation>
    </message>
    <message>
        <source>A previous delete operation was interrupted and did not complete:</source>
        <translation>Una operación de eliminación anterior se interrumpió y no se completó:</translation>
    </message>
    <message>
        <source>Possible causes: security software blocking, program crash, or unexpected system shutdown.</source>
        <translation>Posibles causas: bloqueo del software de seguridad, cierre inesperado del programa o apagado imprevisto del sistema.</translation>
    </message>
    <message>
        <source>Files already deleted are marked as completed and will not be processed again.</source>
        <translation>Los archivos ya eliminados se marcan como completados y no se volverán a procesar.</translation>
    </message>
    <message>
        <source>Unprocessed files remain selected and can be deleted again.</source>
        <translation>Los archivos no procesados siguen seleccionados y se pueden volver a eliminar.</translation>
    </message>
    <message>
        <source>If this happens repeatedly, consider adding this program to your security software whitelist.</source>
        <translation>Si esto ocurre repetidamente, considere añadir este programa a la lista blanca de su software de seguridad.</translation>
    </message>
    <message>
        <source>Got It</source>
        <translation>Entendido</translation>
    </message>
    <message>
        <source>Scan Results</source>
        <translation>Resultados del análisis</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>No eligible groups are selected.</source>
        <translation>No hay grupos aptos seleccionados.</translation>
    </message>
    <message>
        <source>Uses filename patterns to choose files within each group.</source>
        <translation>Usa patrones de nombre de archivo para elegir los archivos de cada grupo.</translation>
    </message>
    <message>
        <source>Uses the configured folder priorities when choosing files.</source>
        <translation>Usa las prioridades de carpeta configuradas al elegir archivos.</translation>
    </message>
    <message>
        <source>Uses modification time and favors newer files.</source>
        <translation>Usa la fecha de modificación y prefiere los archivos más nuevos.</translation>
    </message>
    <message>
        <source>Uses modification time and favors older files.</source>
        <translation>Usa la fecha de modificación y prefiere los archivos más antiguos.</translation>
    </message>
    <message>
        <source>Uses file size and favors larger files.</source>
        <translation>Usa el tamaño y prefiere los archivos más grandes.</translation>
    </message>
    <message>
        <source>Uses file size and favors smaller files.</source>
        <translation>Usa el tamaño y prefiere los archivos más pequeños.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors higher-quality images.</source>
        <translation>Usa la puntuación de similitud y prefiere las imágenes de mayor calidad.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors higher-resolution images.</source>
        <translation>Usa las dimensiones en píxeles y prefiere las imágenes de mayor resolución.</translation>
    </message>
    <message>
        <source>Uses the image similarity score and favors lower-quality images.</source>
        <translation>Usa la puntuación de similitud y prefiere las imágenes de menor calidad.</translation>
    </message>
    <message>
        <source>Uses pixel dimensions and favors lower-resolution images.</source>
        <translation>Usa las dimensiones en píxeles y prefiere las imágenes de menor resolución.</translation>
    </message>
    <message>
        <source>Uses folder protection and priority, filename patterns, and modification time to decide which items to keep in each group; similar images also favor higher resolution and larger size. Other eligible items are selected.</source>
        <translation>Usa la protección y prioridad de carpetas, los patrones de nombre y la fecha de modificación para decidir qué elementos conservar en cada grupo; en imágenes similares también prefiere mayor resolución y tamaño. Se seleccionan los demás elementos aptos.</translation>
    </message>
    <message>
        <source>Selection Rules</source>
        <translation>Reglas de selección</translation>
    </message>
    <message>
        <source>Smart Selection</source>
        <translation>Selección inteligente</translation>
    </message>
    <message>
        <source>Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files.</source>
        <translation>Elija el alcance y una regla predefinida para marcar elementos rápidamente. Aplicar una regla no elimina archivos.</translation>
    </message>
    <message>
        <source>Apply to</source>
        <translation>Aplicar a</translation>
    </message>
    <message>
        <source>All groups in the current category</source>
        <translation>Todos los grupos de la categoría actual</translation>
    </message>
    <message>
        <source>Selected groups</source>
        <translation>Grupos seleccionados</translation>
    </message>
    <message>
        <source>Include similar images</source>
        <translation>Incluir imágenes similares</translation>
    </message>
    <message>
        <source>When selected, the rule also includes similar images. When cleared, it applies only to exact duplicates.</source>
        <translation>Si está marcada, la regla también incluye imágenes similares. Si no, solo se aplica a duplicados exactos.</translation>
    </message>
    <message>
        <source>Selection rule</source>
        <translation>Regla de selección</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Clear Selection</source>
        <translation>Borrar selección</translation>
    </message>
    <message>
        <source>%1 group(s) will have no copy left: every item in them is selected.</source>
        <translation>%1 grupo(s) se quedarán sin ninguna copia: todos sus elementos están seleccionados.</translation>
    </message>
    <message>
        <source>Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.</source>
        <translation>Los elementos en la nube no se pueden mover a una carpeta. Se pueden mover a la Papelera o eliminar permanentemente.</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Mover a la Papelera</translation>
    </message>
    <message>
        <source>Remove permanently</source>
        <translation>Eliminar permanentemente</translation>
    </message>
</context>
</TS>
